/*
 * Clears a window's title on X11 through XCB. The legacy WM_NAME property is replaced with a
 * zero-length STRING value. _NET_WM_NAME is replaced with a zero-length UTF8_STRING value only
 * when both atoms could be interned. A null connection does nothing.
 */
#include "platform/WindowCaption.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pb::platform {

namespace {

// The atom of name; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // XCB allocates the reply, and the unique_ptr releases it with free. A failed request gives a
    // null reply, and so XCB_ATOM_NONE.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

void clearCaption(xcb_connection_t* connection, std::uint32_t window) {
    if (!connection)
        return;
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    if (netName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netName, utf8, 8, 0,
                            nullptr);
    // Both property requests are only queued until this flush sends them; no reply is waited for.
    xcb_flush(connection);
}

} // namespace pb::platform
