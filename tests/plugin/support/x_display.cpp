#include "support/x_display.h"

#include <chrono>
#include <string>
#include <thread>

#include <X11/Xlib.h>

namespace
{
Display* keptDisplay = nullptr;
}

void prepareTestDisplay()
{
    if (keptDisplay != nullptr) return;
    keptDisplay = XOpenDisplay(nullptr);
    if (keptDisplay == nullptr) return;
    const char* names[] = {"WM_PROTOCOLS",        "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",
                           "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                           "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"};
    for (const char* name : names)
        XInternAtom(keptDisplay, name, False);
    XSync(keptDisplay, False);
}

void releaseTestDisplay()
{
    if (keptDisplay != nullptr) XCloseDisplay(keptDisplay);
    keptDisplay = nullptr;
}


int countTopLevelWindows()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    XCloseDisplay(display);
    return static_cast<int>(count);
}

TestTrayManager::TestTrayManager()
{
    Display* opened = XOpenDisplay(nullptr);
    display = opened;
    if (opened == nullptr) return;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(opened));
    selection = XInternAtom(opened, name.c_str(), False);
    window = XCreateSimpleWindow(opened, DefaultRootWindow(opened), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(opened, selection, window, CurrentTime);
    XSync(opened, False);
}

TestTrayManager::~TestTrayManager()
{
    if (auto* opened = static_cast<Display*>(display))
    {
        XDestroyWindow(opened, window);
        XCloseDisplay(opened);
    }
}

bool TestTrayManager::ownsSelection() const
{
    auto* opened = static_cast<Display*>(display);
    return opened != nullptr && XGetSelectionOwner(opened, selection) == window;
}

unsigned long TestTrayManager::dockedWindow()
{
    auto* opened = static_cast<Display*>(display);
    if (opened == nullptr) return 0;
    const Atom opcode = XInternAtom(opened, "_NET_SYSTEM_TRAY_OPCODE", False);
    for (int i = 0; i < 100; ++i)
    {
        XEvent event;
        while (XCheckTypedWindowEvent(opened, window, ClientMessage, &event))
            if (event.xclient.message_type == opcode && event.xclient.data.l[1] == 0)
                return static_cast<unsigned long>(event.xclient.data.l[2]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
