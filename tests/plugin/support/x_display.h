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
