/*
 * Interns the atoms in a static's initialiser, so later calls reuse the first result, even a
 * failed open.
 */
#include "support/x_display.h"

#include <X11/Xlib.h>

void prepareTestDisplay()
{
    static Display* const display = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (opened == nullptr) return opened;
        const char* names[] = {"WM_PROTOCOLS",        "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",
                               "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                               "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"};
        // False creates a missing atom; True would only look it up and return None.
        for (const char* name : names)
            XInternAtom(opened, name, False);
        XSync(opened, False);
        return opened;
    }();
    static_cast<void>(display);
}
