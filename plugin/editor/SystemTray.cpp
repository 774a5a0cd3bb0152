/*
 * Asks the X server who owns the tray selection.
 */
#include "editor/SystemTray.h"

#include <string>

#include <X11/Xlib.h>

bool systemTrayIsAvailable()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    // With True the atom is looked up, not created: None means no client has named it yet.
    const Atom atom = XInternAtom(display, selection.c_str(), True);
    const bool owned = atom != None && XGetSelectionOwner(display, atom) != None;
    XCloseDisplay(display);
    return owned;
}
