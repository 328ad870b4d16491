// A display server of the test's own (Xvfb) and the one request of a window
// manager the tests need: a window's close, as its title bar's close or
// Alt+F4 sends it.
#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace testenv {

class VirtualDisplay
{
public:
    // Starts the server on a free display and connects to it; error() says
    // why when it did not.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    QString error() const { return m_error; }
    // ":N", for the DISPLAY of a program shown there.
    QString name() const { return m_name; }
    // The shown top-level window whose title is `title`; 0 when there is none.
    std::uint32_t findWindow(const QByteArray &title) const;
    // WM_DELETE_WINDOW to `window`, sent as a window manager sends it.
    bool requestClose(std::uint32_t window) const;

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
    xcb_connection_t *m_connection = nullptr;
};

} // namespace testenv
