#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The icon in the desktop's system tray while an editor is open. A click opens,
// 50 ms later, a menu with the About box and the Ethics box. The editor owns it
// and creates it through createForDesktop. Message thread only.
//
// On Linux the framework docks the icon's window in the tray only when a tray
// manager exists; without one the window would stand on the desktop on its own,
// so createForDesktop makes no icon then. The tooltip, the information bubbles
// and bringing the host to the front do nothing on Linux.
class VimbrelSystemTrayIconComponent final : public juce::SystemTrayIconComponent,
                                             public juce::Timer
{
  public:
    VimbrelSystemTrayIconComponent();
    ~VimbrelSystemTrayIconComponent() override;

    // The editor's icon: null when the host is GarageBand or the desktop has no
    // system tray; else an icon showing the 22 x 22 colour image, with the tooltip
    // "Sangvik".
    static std::unique_ptr<VimbrelSystemTrayIconComponent> createForDesktop();

    // Brings the host to the front and (re)starts the 50 ms timer, so quick clicks
    // open one menu. The event is not used.
    void mouseDown(const juce::MouseEvent& event) override;

    // Stops the timer and shows the menu asynchronously at the mouse position; the
    // result goes to trayMenuItemChosen only while this icon exists.
    void timerCallback() override;

    // Item 1 "About Sangvik", item 2 "Ethics Statement".
    static juce::PopupMenu createMenu();

    static constexpr int iconSize = 22; // pixels

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VimbrelSystemTrayIconComponent)
};

// The menu's result: 1 shows the About box, 2 the Ethics box, both associated
// with `icon`; anything else (0: the menu was dismissed) does nothing, and so
// does a null icon (it has gone while its menu was open).
void trayMenuItemChosen(int result, VimbrelSystemTrayIconComponent* icon);

// The About box's four lines: the product name and tagline, "Version 1.5",
// "Library " and the engine library's version text, the legal line.
juce::String aboutMessage();

// The two boxes: information icon, title, message, one button.
juce::MessageBoxOptions aboutBoxOptions(juce::Component* associatedComponent);
juce::MessageBoxOptions ethicsBoxOptions(juce::Component* associatedComponent);
