// Sirmon: the program. The start sequence does the work; this file gives it
// the windows and ends the program in order.
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/instancechannel.h"
#include "core/startup.h"
#include "core/ui/messagedialogs.h"
#include "core/ui/splashform.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

using namespace sirmon;

namespace {

// Stands in for the main window until it exists: it carries the title and
// receives the start message.
class StandInMainForm : public QWidget
{
public:
    StandInMainForm()
    {
        setObjectName(QStringLiteral("MainForm"));
        setWindowTitle(TitleText);
        resize(800, 600);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Type(WM_STARTUPDONE) || e->type() == QEvent::Type(WM_FIRSTRUN)) {
            WriteDebugLog(QStringLiteral("start message %1").arg(int(e->type())));
            return true;
        }
        return QWidget::event(e);
    }
};

// SIRMON_WINDOW_REPORT names a file that gets a line for each window shown
// and each start message, so that tests of the built program can follow it
// without a display.
class WindowReport : public QObject
{
public:
    explicit WindowReport(const QString &path) : m_path(path) {}

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        const int type = int(e->type());
        if (type == WM_STARTUPDONE || type == WM_FIRSTRUN) {
            append(QStringLiteral("event\t%1").arg(type));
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    installWidgetDialogHandler();
    if (const QString path = qEnvironmentVariable("SIRMON_DIALOG_RECORD"); !path.isEmpty())
        setDialogHandler(recordingDialogHandler(path));
    std::unique_ptr<WindowReport> report;
    if (const QString path = qEnvironmentVariable("SIRMON_WINDOW_REPORT"); !path.isEmpty()) {
        report = std::make_unique<WindowReport>(path);
        app.installEventFilter(report.get());
    }

    std::unique_ptr<QWidget> mainForm;
    QPointer<SplashForm> splash;

    StartupHooks hooks;
    hooks.createMainForm = [&]() -> QObject * {
        mainForm = std::make_unique<StandInMainForm>();
        return mainForm.get();
    };
    hooks.createSplash = [&] { splash = new SplashForm; };
    hooks.showSplash = [&] {
        if (splash) {
            splash->show();
            splash->repaint();
        }
    };
    hooks.setSplashTransPercent = [&](int percent) {
        if (splash)
            splash->setTransPercent(percent);
    };
    hooks.closeSplash = [&] {
        if (splash)
            splash->close();
    };
    hooks.runEventLoop = [&] {
        if (!mainForm)
            return 0;
        mainForm->show();
        // Tests of the built program end it like a user closing the window.
        if (const int ms = qEnvironmentVariableIntValue("SIRMON_TEST_QUIT_MS"); ms > 0)
            QTimer::singleShot(ms, mainForm.get(), &QWidget::close);
        return app.exec();
    };
    setInstanceActivateHandler([&] {
        if (!mainForm)
            return;
        mainForm->showNormal();
        mainForm->raise();
        mainForm->activateWindow();
    });

    const int exitCode =
        RunStartSequence({QCoreApplication::applicationFilePath(), app.arguments().mid(1)}, hooks);

    // Ordered end, after the event loop and the windows.
    setInstanceActivateHandler({});
    delete splash;
    mainForm.reset();
    // The link library's btClose goes here, then UnloadBluetoothApi.
    CloseDebugLog();
    if (report)
        app.removeEventFilter(report.get());
    return exitCode;
}
