/*
 * Keeps the desktop screen saver from starting through the freedesktop ScreenSaver D-Bus service
 * on the session bus, behind the ScreenSaverInhibitor interface, and makeDbusScreenSaverInhibitor
 * is how one is made. inhibit asks the service for a cookie and uninhibit hands it back. m_active
 * records the request even when the bus or the service is missing, so a repeated inhibit or
 * uninhibit does nothing, and the destructor releases any cookie still held.
 */
#include "recorder/screensaverinhibitor.h"

#include "core/debuglog.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace sirmon {

namespace {

class DbusScreenSaverInhibitor : public ScreenSaverInhibitor
{
public:
    explicit DbusScreenSaverInhibitor(QString application) : m_application(std::move(application)) {}
    ~DbusScreenSaverInhibitor() override { uninhibit(); }

    void inhibit(const QString &reason) override
    {
        if (m_active)
            return;
        // Set before the bus checks: with no bus or service the inhibitor still reports active,
        // and a later uninhibit only clears the flag without a call.
        m_active = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), bus);
        if (!saver.isValid())
            return;
        const QDBusReply<uint> reply = saver.call(QStringLiteral("Inhibit"), m_application, reason);
        if (reply.isValid()) {
            m_cookie = reply.value();
            m_haveCookie = true;
        } else {
            writeDebugLog(QStringLiteral("screen saver inhibit: ") + reply.error().message(), 1);
        }
    }

    void uninhibit() override
    {
        if (!m_active)
            return;
        // Cleared before the D-Bus call, so the state ends inactive whatever UnInhibit does, and
        // the cookie is given back at most once.
        m_active = false;
        if (!m_haveCookie)
            return;
        m_haveCookie = false;
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
        if (saver.isValid())
            saver.call(QStringLiteral("UnInhibit"), m_cookie);
    }

    bool active() const override { return m_active; }

private:
    QString m_application;
    bool m_active = false;
    bool m_haveCookie = false;
    uint m_cookie = 0;
};

} // namespace

std::unique_ptr<ScreenSaverInhibitor> makeDbusScreenSaverInhibitor(const QString &application)
{
    return std::make_unique<DbusScreenSaverInhibitor>(application);
}

} // namespace sirmon
