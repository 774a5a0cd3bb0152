/*
 * Puts an icon in the desktop's tray and answers a press on it with a small menu whose entries
 * open message boxes. createForDesktop decides whether there is an icon at all. A press then runs
 * from mouseDown through a one-shot timer to the menu, and the chosen id ends in
 * trayMenuItemChosen, which builds a box's options and shows them. Menu and boxes are
 * asynchronous, so no step blocks the message thread.
 */
#include "editor/VimbrelSystemTrayIconComponent.h"

#include <BinaryData.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/SystemTray.h"
#include "engine/interface/vimbrel.h"

namespace
{
// Taken from the plug-in's build settings, so the tooltip, the menu and the About box change
// together with it.
const char* const productName = JucePlugin_Name;
const char* const tagline = "turns a sung line into MIDI";
const char* const legalLine =
    "Copyright 2026 the Sangvik Project. Made available as is, without warranty.";
const char* const ethicsStatement =
    "Sangvik listens only to the audio its host gives it and to the files you drop on it. "
    "It keeps no recordings and sends nothing over the network.";

void showBox(const juce::MessageBoxOptions& options)
{
    // The cast picks one overload of showAsync, which a bare nullptr would leave ambiguous. With
    // no callback, the button that closes the box is reported to nobody.
    juce::AlertWindow::showAsync(options,
                                 static_cast<juce::ModalComponentManager::Callback*>(nullptr));
}
} // namespace

VimbrelSystemTrayIconComponent::VimbrelSystemTrayIconComponent() = default;

VimbrelSystemTrayIconComponent::~VimbrelSystemTrayIconComponent()
{
    // Stopped while the object is still whole, so a tick left over from a recent press cannot
    // reach a half-destroyed icon.
    stopTimer();
}

std::unique_ptr<VimbrelSystemTrayIconComponent> VimbrelSystemTrayIconComponent::createForDesktop()
{
    if (juce::PluginHostType().isGarageBand() || !systemTrayIsAvailable()) return nullptr;
    auto icon = std::make_unique<VimbrelSystemTrayIconComponent>();
    const auto colour = juce::ImageCache::getFromMemory(BinaryData::menu_icon_colour_png,
                                                        BinaryData::menu_icon_colour_pngSize);
    const auto templateImage = juce::ImageCache::getFromMemory(
        BinaryData::menu_icon_template_png, BinaryData::menu_icon_template_pngSize);
    icon->setSize(iconSize, iconSize);
    // The colour image is scaled to the icon's size; the template image, which macOS tints to suit
    // its menu bar, is passed at its own size.
    icon->setIconImage(colour.rescaled(iconSize, iconSize, juce::Graphics::highResamplingQuality),
                       templateImage);
    icon->setIconTooltip(productName);
    return icon;
}

void VimbrelSystemTrayIconComponent::mouseDown(const juce::MouseEvent&)
{
    juce::Process::makeForegroundProcess();
    startTimer(50);
}

void VimbrelSystemTrayIconComponent::timerCallback()
{
    // A juce::Timer repeats until it is stopped; without this line another menu would open every
    // 50 ms.
    stopTimer();
    createMenu().showMenuAsync(juce::PopupMenu::Options(),
                               juce::ModalCallbackFunction::forComponent(trayMenuItemChosen, this));
}

juce::PopupMenu VimbrelSystemTrayIconComponent::createMenu()
{
    juce::PopupMenu menu;
    // The ids start at 1 because a PopupMenu reports 0 when it is dismissed. trayMenuItemChosen
    // tests these same numbers, so change both together.
    menu.addItem(1, juce::String("About ") + productName);
    menu.addItem(2, "Ethics Statement");
    return menu;
}

juce::String aboutMessage()
{
    // Zero-filled, so the text is empty rather than garbage should the call write nothing.
    char version[256] = {};
    vimbrel_version(version, sizeof version);
    // Drops the last dot and what follows it: "1.5.0" becomes "1.5". A version without a dot stays
    // whole.
    const juce::String pluginVersion =
        juce::String(JucePlugin_VersionString).upToLastOccurrenceOf(".", false, false);
    return juce::StringArray(juce::String(productName) + " - " + tagline,
                             "Version " + pluginVersion,
                             juce::String("Library ") + juce::String::fromUTF8(version), legalLine)
        .joinIntoString("\n");
}

juce::MessageBoxOptions aboutBoxOptions(juce::Component* associatedComponent)
{
    return juce::MessageBoxOptions()
        .withIconType(juce::MessageBoxIconType::InfoIcon)
        .withTitle("About")
        .withMessage(aboutMessage())
        .withButton("OK")
        .withAssociatedComponent(associatedComponent);
}

juce::MessageBoxOptions ethicsBoxOptions(juce::Component* associatedComponent)
{
    return juce::MessageBoxOptions()
        .withIconType(juce::MessageBoxIconType::InfoIcon)
        .withTitle("Ethics Statement")
        .withMessage(ethicsStatement)
        .withButton("Great, thanks!")
        .withAssociatedComponent(associatedComponent);
}

void trayMenuItemChosen(int result, VimbrelSystemTrayIconComponent* icon)
{
    // The framework's component-safe callback still calls, with null, once the
    // icon has gone: the menu's result is dropped then.
    if (icon == nullptr) return;
    if (result == 1)
        showBox(aboutBoxOptions(icon));
    else if (result == 2)
        showBox(ethicsBoxOptions(icon));
}
