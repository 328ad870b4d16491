// Shows a known desktop picture full screen, then the splash on top of it,
// fades the splash in on the program's schedule, and saves the whole screen at
// the moments asked for:
//
//   splashshot OUT_PREFIX [MS ...]     (default moments: 0 2000)
//
// Each picture is OUT_PREFIX-<ms>ms.png.
#include "core/startup.h"
#include "core/ui/splashscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>

using namespace sirmon;

namespace {

// Stripes and squares, so that what shows through the splash is plain to see.
QImage desktopPicture(const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    for (int x = 0; x < size.width(); x += 40)
        p.fillRect(x, 0, 20, size.height(), QColor(40, 110, 60));
    p.fillRect(0, 0, size.width(), size.height(), QColor(250, 240, 200, 120));
    for (int y = 0; y < size.height(); y += 80)
        for (int x = (y / 80 % 2) * 40; x < size.width(); x += 80)
            p.fillRect(x, y, 40, 40, QColor(30, 60, 160));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: splashshot OUT_PREFIX [MS ...]\n");
        return 2;
    }
    const QString prefix = args[1];
    QList<int> moments;
    for (int i = 2; i < args.size(); ++i)
        moments << args[i].toInt();
    if (moments.isEmpty())
        moments = {0, 2000};
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;

    QLabel desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint);
    desktop.setPixmap(QPixmap::fromImage(desktopPicture(screen->geometry().size())));
    desktop.setGeometry(screen->geometry());
    desktop.show();
    // Let the desktop reach the screen before the splash takes what is beneath.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    auto *splash = new SplashScreen;
    splash->show();
    splash->repaint();
    QElapsedTimer shown;
    shown.start();
    int failures = 0;
    for (int at : moments) {
        while (shown.elapsed() < at) {
            splash->setTransPercent(splashTransPercent(quint32(shown.elapsed())));
            app.processEvents(QEventLoop::AllEvents, 10);
        }
        splash->setTransPercent(splashTransPercent(quint32(at)));
        app.processEvents();
        const QString out = QStringLiteral("%1-%2ms.png").arg(prefix).arg(at);
        if (screen->grabWindow(0).save(out))
            std::printf("saved %s (translucency %d %%)\n", qPrintable(out), splash->transPercent());
        else
            ++failures;
    }
    splash->close();
    return failures ? 1 : 0;
}
