/*
 * Passes a window manager's close request on to a window that a modal dialog blocks. The
 * constructor asks the X server for the two atoms that mark such a request; the event filter
 * compares client messages with them and queues a close of the window. Off X the atoms stay zero
 * and events pass through untouched.
 */
#include "BlockedCloseFilter.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace zel {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

BlockedCloseFilter::BlockedCloseFilter(QWidget* window) : m_window(window)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_protocolsAtom = internAtom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindowAtom = internAtom(x11->connection(), "WM_DELETE_WINDOW");
}

bool BlockedCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_deleteWindowAtom == XCB_ATOM_NONE || !m_window || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as a close request is, so it is masked
    // off before the type is compared.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    if (request->format != 32 || request->type != m_protocolsAtom ||
        request->data.data32[0] != m_deleteWindowAtom ||
        request->window != xcb_window_t(m_window->winId()))
        return false;
    // Unblocked, Qt delivers the request itself.
    if (!QGuiApplication::modalWindow())
        return false;
    // The close runs later from the event loop, not inside the event dispatch, and is dropped if
    // the window is destroyed first.
    QPointer<QWidget> window = m_window;
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
    return true;
}

} // namespace zel
