// The test build's hooks: tests of the built program follow it through a
// record of its dialogs and windows, press a key or click through its
// windows, take a picture, make the drive look short of space and end it on
// a timer. None of this is in the program a practice installs.
#include "sirmon/programhooks.h"

#include "core/dialogs.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/startup.h"
#include "mainwin/ui/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace sirmon {

namespace {

// SIRMON_WINDOW_REPORT names a file that gets a line for each window shown
// and each start message (with the named top-level windows that exist then),
// so that tests of the built program can follow it without a display.
class WindowReport : public QObject
{
public:
    explicit WindowReport(const QString &path) : m_path(path) {}

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        const int type = int(e->type());
        if (type == AppEvent::StartupDone || type == AppEvent::FirstRun) {
            append(QStringLiteral("event\t%1").arg(type));
            QStringList windows;
            for (const QWidget *w : QApplication::topLevelWidgets())
                if (!w->objectName().isEmpty())
                    windows << w->objectName();
            windows.sort();
            append(QStringLiteral("windows\t") + windows.join(QLatin1Char(' ')));
        } else if (e->type() == QEvent::Show && obj->isWidgetType()) {
            const auto *w = static_cast<QWidget *>(obj);
            if (w->isWindow())
                append(QStringLiteral("show\t%1\t%2").arg(w->objectName(), w->windowTitle()));
        }
        return false;
    }

private:
    void append(const QString &line)
    {
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write((line + QLatin1Char('\n')).toUtf8());
    }
    QString m_path;
};

// A test's action on the main window comes as a user's would: a modal
// window in front (the preferences of a first run) is closed with Escape's
// answer first, and the action follows once its loop has ended.
void afterModalClosed(QWidget *window, const std::function<void()> &action)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->close();
        QTimer::singleShot(0, window, [window, action] { afterModalClosed(window, action); });
        return;
    }
    action();
}

// SIRMON_SCREENSHOT names a PNG that gets the main window's picture
// SIRMON_SCREENSHOT_MS (default 1500) after it was shown; the program then
// closes as if the user had closed it.
void scheduleScreenshot(QWidget *window)
{
    const QString path = qEnvironmentVariable("SIRMON_SCREENSHOT");
    if (path.isEmpty())
        return;
    int ms = qEnvironmentVariableIntValue("SIRMON_SCREENSHOT_MS");
    if (ms <= 0)
        ms = 1500;
    QTimer::singleShot(ms, window, [window, path] {
        if (!window->grab().save(path, "PNG"))
            writeDebugLog(QStringLiteral("screenshot %1 not saved").arg(path));
        afterModalClosed(window, [window] { window->close(); });
    });
}

// SIRMON_TEST_KEY names a key (as "F10") that reaches the main window's
// focused control SIRMON_TEST_KEY_MS (default 500) after it was shown, as
// if typed, so that tests of the built program can press it.
void scheduleTestKey(QWidget *window)
{
    const QKeySequence seq(qEnvironmentVariable("SIRMON_TEST_KEY"));
    if (seq.isEmpty())
        return;
    int ms = qEnvironmentVariableIntValue("SIRMON_TEST_KEY_MS");
    if (ms <= 0)
        ms = 500;
    const QKeyCombination key = seq[0];
    QTimer::singleShot(ms, window, [window, key] {
        afterModalClosed(window, [window, key] {
            QWidget *target = window->focusWidget() ? window->focusWidget() : window;
            QKeyEvent press(QEvent::KeyPress, int(key.key()), key.keyboardModifiers());
            QKeyEvent release(QEvent::KeyRelease, int(key.key()), key.keyboardModifiers());
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        });
    });
}

// SIRMON_TEST_STEPS names clicks and entries that reach the program's
// windows as a user's would, one a line: "click WINDOW/CONTROL" clicks a
// button once it is shown and enabled; "press WINDOW/CONTROL" clicks it until
// it is disabled or hidden (a button that waits for data takes the click only
// then); "set WINDOW/CONTROL TEXT" types into a line edit once it is shown.
// WINDOW and CONTROL are object names. Each step waits at most 60 s; one
// never reached is logged and the steps end there.
class TestSteps : public QObject
{
public:
    explicit TestSteps(const QString &path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    m_steps << QString::fromUtf8(line.trimmed());
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { next(); });
        if (!m_steps.isEmpty()) {
            m_stepStarted.start();
            m_timer.start();
        }
    }

private:
    static QWidget *find(const QString &path)
    {
        const QString window = path.section(QLatin1Char('/'), 0, 0);
        const QString control = path.section(QLatin1Char('/'), 1);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() != window || !top->isVisible())
                continue;
            if (QWidget *w = top->findChild<QWidget *>(control); w && w->isVisible())
                return w;
        }
        return nullptr;
    }

    void next()
    {
        if (m_steps.isEmpty()) {
            m_timer.stop();
            return;
        }
        const QString step = m_steps.first();
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        QWidget *w = find(step.section(QLatin1Char(' '), 1, 1));
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (verb == QLatin1String("press") && m_pressed && (!w || !w->isEnabled())) {
            advance();
            return;
        }
        if (m_stepStarted.hasExpired(60000)) {
            writeDebugLog(QStringLiteral("test step not reached: ") + step);
            m_steps.clear();
            return;
        }
        if (!w || !w->isEnabled())
            return;
        if (verb == QLatin1String("set")) {
            if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                edit->setText(step.section(QLatin1Char(' '), 2));
                advance();
            }
        } else if (verb == QLatin1String("click") && button) {
            // From the event loop, not from this timer's slot: a modal window
            // the click opens runs its loop inside it, and the next step is
            // due while it runs.
            advance();
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        } else if (verb == QLatin1String("press") && button) {
            m_pressed = true;
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        }
    }

    void advance()
    {
        m_steps.removeFirst();
        m_pressed = false;
        m_stepStarted.start();
    }

    QStringList m_steps;
    QTimer m_timer;
    QElapsedTimer m_stepStarted;
    bool m_pressed = false;
};

std::unique_ptr<WindowReport> g_report;
std::unique_ptr<TestSteps> g_steps;

} // namespace

void programHooksAtStart(QApplication &app)
{
    if (const QString path = qEnvironmentVariable("SIRMON_DIALOG_RECORD"); !path.isEmpty())
        setDialogHandler(recordingDialogHandler(path));
    if (const QString path = qEnvironmentVariable("SIRMON_WINDOW_REPORT"); !path.isEmpty()) {
        g_report = std::make_unique<WindowReport>(path);
        app.installEventFilter(g_report.get());
    }
    // Archives after a server measurement go to a loopback server.
    if (const QString url = qEnvironmentVariable("SIRMON_TEST_UPLOAD_URL"); !url.isEmpty())
        UploadUrl = url;
}

void programHooksSeams(MainWindowSeams &seams)
{
    // The drive looks short of space.
    if (const QByteArray free = qgetenv("SIRMON_TEST_FREE_BYTES"); !free.isEmpty())
        seams.freeBytes = [bytes = free.toLongLong()](const QString &) { return bytes; };
}

void programHooksAtEventLoop(QWidget *window)
{
    // Ended like a user closing the window.
    if (const int ms = qEnvironmentVariableIntValue("SIRMON_TEST_QUIT_MS"); ms > 0)
        QTimer::singleShot(ms, window, [window] { afterModalClosed(window, [window] { window->close(); }); });
    scheduleScreenshot(window);
    scheduleTestKey(window);
    if (const QString path = qEnvironmentVariable("SIRMON_TEST_STEPS"); !path.isEmpty())
        g_steps = std::make_unique<TestSteps>(path);
}

void programHooksAtEnd(QApplication &app)
{
    if (g_report)
        app.removeEventFilter(g_report.get());
    g_report.reset();
    g_steps.reset();
}

} // namespace sirmon
