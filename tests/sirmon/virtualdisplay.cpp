/*
 * Runs a private Xvfb server, reads the display number it picks, connects to it with xcb, and then
 * finds shown top-level windows by title or asks one to close. findWindow and requestClose do
 * nothing and return 0 or false unless the constructor left error() empty. The destructor
 * disconnects first, then stops the server.
 */
#include "tests/sirmon/virtualdisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace testenv {

namespace {

// xcb returns each reply in memory the caller must release with free; Reply releases it on every
// return path.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // only_if_exists is 0, so the server creates the atom if no client has yet.
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray textProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    const Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr),
        &std::free);
    // Only 8-bit values count as text. The length 256 is in 32-bit units, so at most 1024 bytes
    // are read and a longer title never compares equal.
    if (!r || r->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    // The server names the display it found free once it takes connections.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // Stderr is not read by anyone, so it is discarded rather than buffered.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    // With -displayfd 1, Xvfb writes its chosen display number and a newline to its stdout once it
    // accepts connections.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1366x768x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    // Output can arrive in pieces; each wait allows up to 30 s. For example, "1\n" becomes the
    // name ":1".
    while (!number.contains('\n') && m_server.waitForReadyRead(30000))
        number += m_server.readAllStandardOutput();
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb named no display within 30 s");
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
    // A failed connection is reported here rather than by a null pointer, so m_connection is still
    // disconnected in the destructor.
    if (xcb_connection_has_error(m_connection))
        m_error = QStringLiteral("no connection to the display ") + m_name;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // terminate only asks the server to stop; kill follows after 10 s.
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

std::uint32_t VirtualDisplay::findWindow(const QByteArray &title) const
{
    if (!m_error.isEmpty())
        return 0;
    xcb_connection_t *c = m_connection;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // _NET_WM_NAME is tried before the older WM_NAME.
    const xcb_atom_t names[] = {atom(c, "_NET_WM_NAME"), XCB_ATOM_WM_NAME};
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
        // Only direct children of the first screen's root that are viewable are matched.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        for (const xcb_atom_t name : names)
            if (textProperty(c, children[i], name) == title)
                return children[i];
    }
    return 0;
}

bool VirtualDisplay::requestClose(std::uint32_t window) const
{
    if (!m_error.isEmpty() || window == 0)
        return false;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 with data32[0] as the protocol atom and data32[1] as a timestamp is the
    // WM_PROTOCOLS message layout.
    e.format = 32;
    e.window = window;
    e.type = atom(m_connection, "WM_PROTOCOLS");
    e.data.data32[0] = atom(m_connection, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // The checked variant lets xcb_request_check wait for the server, so a bad window makes this
    // return false.
    const xcb_void_cookie_t sent = xcb_send_event_checked(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&e));
    const Reply<xcb_generic_error_t> failed(xcb_request_check(m_connection, sent), &std::free);
    return !failed;
}

} // namespace testenv
