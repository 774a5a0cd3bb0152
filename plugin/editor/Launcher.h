#pragma once

#include <juce_core/juce_core.h>

// Hands links and folders to the desktop, behind an interface so that tests can
// record the call instead of launching anything. Message thread.
class Launcher
{
  public:
    virtual ~Launcher() = default;

    // Hands `target` (a link, or an absolute path) to the desktop's opener as one
    // argument, exactly as given. Returns whether the opener was started; whether
    // it then finds a browser, mail client or file manager is not known here.
    virtual bool open(const juce::String& target) = 0;

    // Shows `file` to the user: opens the folder that holds it (a folder is opened
    // itself). Returns what open returns.
    bool revealToUser(const juce::File& file);
};

// The desktop's opener, xdg-open, started with an argument vector (no shell sees
// the target) and detached: the child that starts it is reaped before open
// returns, and the opener itself is left to the system's init, so no zombie
// remains. The opener gets the process's environment, no other open file than
// standard input, output and error, and default signal handling.
class XdgOpenLauncher final : public Launcher
{
  public:
    // `program`: a name looked up on PATH, or a path with a "/".
    explicit XdgOpenLauncher(juce::String program = "xdg-open");

    // False for an empty target, a program not found or not executable, or a
    // failed fork.
    bool open(const juce::String& target) override;

  private:
    juce::String program;
};

// The launcher of the process: an XdgOpenLauncher.
Launcher& desktopLauncher();

// The user guide's web address.
juce::String userGuideLink();

// The bug-report mail link: "mailto:", the bug-report address, then
// "?subject=Bug&body=" and the body text with each space written as "%20" (its two
// question marks stay as they are).
juce::String bugReportLink();

// Open the user guide, or a new bug-report mail, through `launcher`.
void openUserGuide(Launcher& launcher);
void reportBug(Launcher& launcher);
