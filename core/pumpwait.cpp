#include "core/pumpwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace sirmon {

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

bool pumpUntil(const std::function<bool()> &done, int ms, PumpInput input)
{
    QDeadlineTimer deadline(ms < 0 ? 0 : ms, Qt::PreciseTimer);
    if (done())
        return true;
    // Without an application object there is no loop to pump; sleep in small
    // steps instead so that callers on plain threads still see the deadline.
    while (!deadline.hasExpired()) {
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setSingleShot(true);
            QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
            const qint64 left = deadline.remainingTime();
            tick.start(int(qMin<qint64>(left, 10)));
            loop.exec(input == PumpInput::Hold ? QEventLoop::ExcludeUserInputEvents
                                               : QEventLoop::AllEvents);
        } else {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(qMin<qint64>(deadline.remainingTime(), 10)));
        }
        if (done())
            return true;
    }
    return done();
}

} // namespace sirmon
