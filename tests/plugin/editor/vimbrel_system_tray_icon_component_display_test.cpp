// The tray icon under a virtual X server: no icon (and no window of its own) while
// no tray manager exists; with the test's stand-in manager, a 22 x 22 icon that
// asks to be docked. Its menu opened by clicks, items chosen with the keyboard,
// and the About and Ethics boxes found by their titles and closed by their
// buttons; a menu outliving its icon chooses nothing.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/SystemTray.h"
#include "editor/VimbrelSystemTrayIconComponent.h"
#include "engine/interface/vimbrel.h"
#include "support/dialogs.h"
#include "support/x_display.h"

#include <cstring>

namespace
{
juce::Component* findMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent(i)->getName() == "menu") return desktop.getComponent(i);
    return nullptr;
}

int countMenus()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent(i)->getName() == "menu") ++count;
    return count;
}

void click(VimbrelSystemTrayIconComponent& icon)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &icon, &icon, now, {}, now, 1, false);
    icon.mouseDown(event);
}

// Chooses the menu's item at `position` (1 for the first) with the keyboard.
void choose(juce::Component& menu, int position)
{
    for (int i = 0; i < position; ++i)
        menu.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
}

struct TrayIconFixture : testing::Test
{
    TestTrayManager manager;
    std::unique_ptr<VimbrelSystemTrayIconComponent> icon;

    void SetUp() override
    {
        ASSERT_TRUE(manager.ownsSelection());
        icon = VimbrelSystemTrayIconComponent::createForDesktop();
        ASSERT_NE(icon, nullptr);
    }

    ~TrayIconFixture() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (const char* title : {"About", "Ethics Statement"})
            if (auto* box = findDialog(title)) box->exitModalState(0);
        pumpUntil([] { return countMenus() == 0 && countDialogs() == 0; });
    }

    juce::Component* openMenu()
    {
        click(*icon);
        if (!pumpUntil([] { return findMenu() != nullptr; })) return nullptr;
        return findMenu();
    }
};
} // namespace

TEST(TrayIcon, NoTrayManagerMeansNoIconAndNoWindow)
{
    ASSERT_GE(countTopLevelWindows(), 0) << "needs a display";
    EXPECT_FALSE(systemTrayIsAvailable());
    // The framework's own hidden window comes with the desktop.
    const int componentsBefore = juce::Desktop::getInstance().getNumComponents();
    pumpFor(20);
    const int windowsBefore = countTopLevelWindows();
    auto icon = VimbrelSystemTrayIconComponent::createForDesktop();
    EXPECT_EQ(icon, nullptr);
    pumpFor(50);
    EXPECT_EQ(countTopLevelWindows(), windowsBefore);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), componentsBefore);
}

TEST_F(TrayIconFixture, IconIsTwentyTwoPixelsAndAsksToBeDocked)
{
    EXPECT_TRUE(systemTrayIsAvailable());
    EXPECT_EQ(icon->getWidth(), VimbrelSystemTrayIconComponent::iconSize);
    EXPECT_EQ(icon->getHeight(), 22);
    EXPECT_TRUE(icon->isOnDesktop());
    EXPECT_EQ(manager.dockedWindow(), reinterpret_cast<unsigned long>(icon->getWindowHandle()));
    // It draws the colour image: not transparent at its centre.
    const auto image = icon->createComponentSnapshot(icon->getLocalBounds(), true, 1.0f);
    EXPECT_GT(image.getPixelAt(11, 11).getAlpha(), 200);
}

TEST_F(TrayIconFixture, MenuHasItsTwoEntries)
{
    const auto menu = VimbrelSystemTrayIconComponent::createMenu();
    ASSERT_EQ(menu.getNumItems(), 2);
    juce::PopupMenu::MenuItemIterator items(menu);
    ASSERT_TRUE(items.next());
    EXPECT_EQ(items.getItem().itemID, 1);
    EXPECT_EQ(items.getItem().text, "About Sangvik");
    EXPECT_TRUE(items.getItem().isEnabled);
    EXPECT_FALSE(items.getItem().isTicked);
    ASSERT_TRUE(items.next());
    EXPECT_EQ(items.getItem().itemID, 2);
    EXPECT_EQ(items.getItem().text, "Ethics Statement");
    EXPECT_TRUE(items.getItem().isEnabled);
}

TEST_F(TrayIconFixture, QuickClicksOpenOneMenuAfterFiftyMilliseconds)
{
    click(*icon);
    pumpFor(10);
    click(*icon);
    EXPECT_EQ(countMenus(), 0);
    EXPECT_TRUE(icon->isTimerRunning());
    ASSERT_TRUE(pumpUntil([] { return findMenu() != nullptr; }));
    EXPECT_FALSE(icon->isTimerRunning());
    EXPECT_EQ(countMenus(), 1);
    // No second menu follows (a menu of a process without focus closes itself
    // after a while, so none at all is fine too).
    pumpFor(80);
    EXPECT_LE(countMenus(), 1);
    EXPECT_FALSE(icon->isTimerRunning());
}

TEST_F(TrayIconFixture, AboutBoxFromTheMenu)
{
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    choose(*menu, 1);
    ASSERT_TRUE(pumpUntil([] { return findDialog("About") != nullptr; }));
    EXPECT_EQ(dialogButtons(*findDialog("About")), juce::StringArray("OK"));
    EXPECT_EQ(countDialogs(), 1);
    EXPECT_TRUE(clickDialogButton("About", "OK"));
}

TEST_F(TrayIconFixture, EthicsBoxFromTheMenu)
{
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    choose(*menu, 2);
    ASSERT_TRUE(pumpUntil([] { return findDialog("Ethics Statement") != nullptr; }));
    EXPECT_EQ(dialogButtons(*findDialog("Ethics Statement")), juce::StringArray("Great, thanks!"));
    EXPECT_TRUE(clickDialogButton("Ethics Statement", "Great, thanks!"));
}

TEST_F(TrayIconFixture, DismissedMenuShowsNothing)
{
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    menu->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([] { return countMenus() == 0; }));
    pumpFor(100);
    EXPECT_EQ(countDialogs(), 0);
    trayMenuItemChosen(0, icon.get());
    trayMenuItemChosen(3, icon.get());
    pumpFor(50);
    EXPECT_EQ(countDialogs(), 0);
}

TEST_F(TrayIconFixture, MenuOutlivingItsIconChoosesNothing)
{
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    icon.reset(); // the editor closes while the menu is open
    choose(*menu, 1);
    pumpUntil([] { return countMenus() == 0; });
    pumpFor(100);
    EXPECT_EQ(findDialog("About"), nullptr);
}

TEST(AboutBox, MessageAndBoxes)
{
    char version[256] = {};
    vimbrel_version(version, sizeof version);
    ASSERT_GT(std::strlen(version), 0u);
    juce::StringArray lines;
    lines.addLines(aboutMessage());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("Sangvik - "));
    EXPECT_GT(lines[0].length(), 10);
    EXPECT_EQ(lines[1], "Version 1.5");
    EXPECT_EQ(lines[2], "Library " + juce::String(version));
    EXPECT_TRUE(lines[3].isNotEmpty());

    juce::Component owner;
    const auto about = aboutBoxOptions(&owner);
    EXPECT_EQ(about.getTitle(), "About");
    EXPECT_EQ(about.getMessage(), aboutMessage());
    EXPECT_EQ(about.getIconType(), juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ(about.getNumButtons(), 1);
    EXPECT_EQ(about.getButtonText(0), "OK");
    EXPECT_EQ(about.getAssociatedComponent(), &owner);
    const auto ethics = ethicsBoxOptions(&owner);
    EXPECT_EQ(ethics.getTitle(), "Ethics Statement");
    EXPECT_TRUE(ethics.getMessage().isNotEmpty());
    EXPECT_EQ(ethics.getNumButtons(), 1);
    EXPECT_EQ(ethics.getButtonText(0), "Great, thanks!");
    EXPECT_EQ(ethics.getIconType(), juce::MessageBoxIconType::InfoIcon);

    // A result for an icon that has gone is dropped.
    trayMenuItemChosen(1, nullptr);
    trayMenuItemChosen(2, nullptr);
    pumpFor(50);
    EXPECT_EQ(countDialogs(), 0);
}
