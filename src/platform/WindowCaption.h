#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace pb::platform {

// Leaves a top-level X11 window without a caption: writes an empty WM_NAME and
// _NET_WM_NAME to window on connection. Qt writes the application's name where
// a title is empty, so a window that must show none is given it here, after Qt
// has made the window. Nothing happens for a null connection.
// Built into the window program only (windowcaption_xcb.cpp links libxcb).
void clearCaption(xcb_connection_t* connection, std::uint32_t window);

} // namespace pb::platform
