#pragma once
// Owners for the C handles of xcb: replies and errors are malloc'd by xcb and freed by their
// owner; a connection is disconnected by its owner. Every reply is owned the moment it exists.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace talvane::capture::x11 {

struct MallocFree {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, MallocFree>;
using XcbError = XcbReply<xcb_generic_error_t>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Sends `cookie`'s request's reply into an owner, and its error into `error` when one is given.
template <typename Reply, typename Cookie, typename ReplyFunction>
XcbReply<Reply> take_reply(xcb_connection_t* connection, ReplyFunction reply_function, Cookie cookie,
                           XcbError* error = nullptr) {
    xcb_generic_error_t* raw_error = nullptr;
    XcbReply<Reply> reply(reply_function(connection, cookie, &raw_error));
    XcbError owned_error(raw_error);
    if (error != nullptr) *error = std::move(owned_error);
    return reply;
}

// The error of a checked request, owned; empty when the request succeeded.
inline XcbError take_check(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    return XcbError(xcb_request_check(connection, cookie));
}

}  // namespace talvane::capture::x11
