/*
 * Polls the active modal widget on a timer and, once the same window has stayed modal for the
 * limit, fails the test and closes the window. A shared Watch remembers the window last seen, when
 * it was first seen and how many closes were tried; destroying the returned timer ends the watch.
 */
#include "tests/support/modalwatch.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace testenv {

std::unique_ptr<QObject> watchModalWindows(std::chrono::milliseconds limit)
{
    struct Watch
    {
        QPointer<QWidget> window;
        QElapsedTimer since;
        int closes = 0;
    };
    auto timer = std::make_unique<QTimer>();
    // The poll runs at a quarter of the limit, capped at 500 ms: a 1 s limit polls every 250 ms,
    // and a 10 s limit every 500 ms.
    timer->setInterval(std::min<std::chrono::milliseconds>(limit / 4, std::chrono::milliseconds(500)));
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [limit, watch = std::make_shared<Watch>()] {
        QWidget *modal = QApplication::activeModalWidget();
        // A new window, or none, restarts the clock and the count, so each window gets the full
        // limit.
        if (modal != watch->window) {
            watch->window = modal;
            watch->since.start();
            watch->closes = 0;
            return;
        }
        if (!modal || watch->since.elapsed() < limit.count())
            return;
        // The failure is reported once per window; later ticks only retry the close.
        if (watch->closes == 0)
            ADD_FAILURE() << "waited " << limit.count() / 1000.0 << " s for the modal window "
                          << modal->metaObject()->className() << " \"" << modal->windowTitle().toStdString()
                          << "\" to close; closing it";
        // The window's own close first; one that refuses (it asks, say) is ended as a plain dialog.
        auto *dialog = qobject_cast<QDialog *>(modal);
        // Later tries call QDialog::done by its qualified name, which skips a subclass override
        // that refused to close.
        if (dialog && watch->closes == 0)
            dialog->done(QDialog::Rejected);
        else if (dialog)
            dialog->QDialog::done(QDialog::Rejected);
        else
            modal->close();
        ++watch->closes;
    });
    timer->start();
    return timer;
}

} // namespace testenv
