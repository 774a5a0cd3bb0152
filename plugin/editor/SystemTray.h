#pragma once

// Whether the X desktop has a system tray: a tray manager owns the selection
// _NET_SYSTEM_TRAY_S<n> of the display's default screen n. False without a
// display. Opens and closes a display connection of its own; message thread.
bool systemTrayIsAvailable();
