// A virtual X server without a window manager lacks the atoms a window manager
// would create (WM_PROTOCOLS, _NET_WM_STATE, ...). The framework looks them up
// once, only if they exist, when it opens the display, and a desktop window made
// later sets properties named by the missing (zero) atoms, which ends the
// program with BadAtom. Display tests that open desktop windows (dialogs) create
// the atoms first, before main, through a static object of this type. It keeps
// its connection open: a virtual server resets, forgetting its atoms, when its
// last client goes.
#pragma once

#include <X11/Xlib.h>

struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        static const char* const names[] = {
            "WM_PROTOCOLS",        "WM_TAKE_FOCUS",           "WM_DELETE_WINDOW",
            "_NET_WM_PING",        "WM_CHANGE_STATE",         "WM_STATE",
            "_NET_WM_USER_TIME",   "_NET_ACTIVE_WINDOW",      "_NET_WM_PID",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",           "_NET_WM_STATE_HIDDEN",
            "_NET_FRAME_EXTENTS",  "_NET_WM_STATE_FULLSCREEN"};
        for (const char* name : names)
            XInternAtom(display, name, False);
        XSync(display, False);
    }
    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

    Display* display = nullptr;
};
