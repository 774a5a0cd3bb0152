// Finding the plug-in's asynchronous dialogs and menus on the desktop, and running
// the message loop until they come or go. For tests that run under a display
// (NAME_display_test.cpp).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Runs the message loop until `done` holds or `timeoutMs` have passed; returns
// whether it holds.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end) return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Runs the message loop for `ms` milliseconds.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// The alert window on the desktop whose title is `title`, or null.
inline juce::AlertWindow* findDialog(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            if (alert->getName() == title) return alert;
    return nullptr;
}

// The number of alert windows on the desktop.
inline int countDialogs()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)) != nullptr) ++count;
    return count;
}

// Clicks the button `buttonText` of the dialog titled `title` and waits until the
// dialog has gone; false when there is no such dialog or it stays.
inline bool clickDialogButton(const juce::String& title, const juce::String& buttonText)
{
    auto* dialog = findDialog(title);
    if (dialog == nullptr) return false;
    dialog->triggerButtonClick(buttonText);
    return pumpUntil([&] { return findDialog(title) == nullptr; });
}

// The texts of the dialog's buttons, in order.
inline juce::StringArray dialogButtons(juce::AlertWindow& dialog)
{
    juce::StringArray texts;
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.add(button->getButtonText());
    return texts;
}
