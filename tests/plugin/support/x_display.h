// The X server of the display tests (NAME_display_test.cpp, run under xvfb-run).
#pragma once

// A bare virtual server has no window manager, so the atoms that window managers
// create (WM_PROTOCOLS and the like) do not exist yet, and the framework, which
// only looks them up, would set window properties with a null atom and be
// stopped by the X error. When a display is set, this creates them over a
// connection kept open for the whole run (the server forgets its atoms when its
// last client leaves). Called by the tests' main before the framework starts;
// does nothing without a display.
void prepareTestDisplay();
// Closes that connection; called by main after the framework has shut down.
void releaseTestDisplay();

// The number of windows directly under the default screen's root window: the
// top-level windows of every client. -1 without a display.
int countTopLevelWindows();

// A stand-in system tray manager: while it lives, a window of the test's own owns
// the selection _NET_SYSTEM_TRAY_S<n> of the default screen.
class TestTrayManager
{
  public:
    TestTrayManager();
    ~TestTrayManager();
    TestTrayManager(const TestTrayManager&) = delete;
    TestTrayManager& operator=(const TestTrayManager&) = delete;

    // Whether the selection is ours.
    bool ownsSelection() const;
    // The window of the last dock request received (the tray protocol's
    // SYSTEM_TRAY_REQUEST_DOCK), waiting up to a second; 0 when none came.
    unsigned long dockedWindow();

  private:
    void* display = nullptr;
    unsigned long window = 0;
    unsigned long selection = 0;
};
