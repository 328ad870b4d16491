/*
 * Blood-pressure readings during a test, driven through a BpErgometerLink. startBpMeasurement
 * sends the start commands for the ergometer type and marks a reading in progress. poll, reached
 * from the view's timer through pollBloodPressure or from tick, reads the result, refuses pairs no
 * cuff can measure, records a sound pair and ends the reading once readingLimitMs have passed.
 * tick also starts a new reading when the engine's bpCountdown falls below zero, reloading it with
 * m_interval from scheduleStart or recoveryStarted. Typed entries pass through bpEntryKey and
 * parseBpEntry into the same recordBpReading, which keeps at most Capacity readings.
 */
#include "stress/bloodpressure.h"

#include "core/debuglog.h"
#include "stress/stressengine.h"

#include <algorithm>
#include <limits>

namespace sirmon {

namespace {

// Types 0 and 1 speak the addressed command protocol; ErgoControl connects them at 9600 and 38400
// baud.
bool isLode(int type)
{
    return type == 0 || type == 1;
}

constexpr int ErgolineP10 = 4;
// The longest wait for a queued command's reply; WaitStaleMs bounds the flush of an old reading
// before a start.
constexpr int WaitResultMs = 450;
constexpr int WaitStaleMs = 150;

} // namespace

QString bpEntryKey(const QString &text, QChar digit)
{
    // Only ASCII 0 to 9 pass: isDigit alone would also accept other scripts' digits, whose code
    // points lie above '9'.
    if (!digit.isDigit() || digit.unicode() > '9')
        return text;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        switch (text.size()) {
        case 0:
            return QString(digit);
        case 1:
            // A first digit above 3 starts a two-digit systolic value.
            return text[0] > QLatin1Char('3') ? text + digit + QLatin1Char('/') : text + digit;
        case 2:
            return text + digit + QLatin1Char('/');
        default:
            return text;
        }
    }
    const QString after = text.mid(slash + 1);
    // The diastolic part takes two digits, and a third only after a leading 1: "120/10" and '5'
    // give "120/105", while "120/85" and '0' stay "120/85".
    if (after.size() <= 1 || (after.size() == 2 && after[0] == QLatin1Char('1')))
        return text + digit;
    return text;
}

QString bpEntryBackspace(const QString &text)
{
    QString t = text;
    // The slash was put in automatically, so it goes together with the digit before it: "120/"
    // becomes "12".
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    t.chop(1);
    return t;
}

std::pair<int, int> parseBpEntry(const QString &text)
{
    int sys = 0, dia = 0;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    // Without a slash both values stay 0, so a lone systolic number is not read as one.
    if (slash >= 0) {
        bool ok = false;
        sys = text.left(slash).trimmed().toInt(&ok);
        if (!ok)
            sys = 0;
        dia = text.mid(slash + 1).trimmed().toInt(&ok);
        if (!ok)
            dia = 0;
    }
    // Over 400 counts as missing; a diastolic above the systolic is dropped, so "80/120" gives 80
    // and 0.
    if (sys > 400)
        sys = 0;
    if (sys < dia)
        dia = 0;
    return {sys, dia};
}

bool plausibleCuffReading(int systolic, int diastolic)
{
    // An adult cuff is never pumped above 300 mmHg, so no systolic value above
    // that can have been measured; below 40 / 20 mmHg the cuff's oscillations
    // cannot be told from noise. The diastolic value lies below the systolic.
    constexpr int MaxSystolic = 300, MinSystolic = 40, MinDiastolic = 20;
    return systolic >= MinSystolic && systolic <= MaxSystolic && diastolic >= MinDiastolic && diastolic < systolic;
}

void StressBloodPressure::attach(BloodPressureView &view, StressEngine &engine)
{
    // Every method that uses the view or the engine checks it for null first, so the object works
    // before attach with the parts it has.
    m_view = &view;
    m_engine = &engine;
}

QByteArray StressBloodPressure::command(const char *code) const
{
    const QString address = m_engine ? m_engine->program.address : QString();
    // Gives "<address>,<code>\r"; without an engine the address part is empty.
    return address.toLatin1() + ',' + code + '\r';
}

void StressBloodPressure::clear()
{
    m_inProgress = false;
    m_readings.clear();
    m_fullLogged = false;
    // The reading is reset and marked stale so a leftover value is not taken for a new result.
    m_link.setBpStale(true);
    m_link.setReading(-1, -1);
}

void StressBloodPressure::startBpMeasurement()
{
    if (!m_view || !m_link.portOpen() || m_inProgress)
        return;
    m_view->setStartButtonEnabled(false);
    const int type = m_link.ergoType();
    if (isLode(type)) {
        if (m_firstReading) {
            m_firstReading = false;
            // Only before the first reading: BQ and then BM are queued and each waited for until
            // it has a reply, is refused or WaitResultMs pass.
            for (const char *code : {"BQ", "BM"}) {
                const std::int64_t t = m_link.queueCommand(command(code), 2);
                m_view->pumpUntil([&] { return t < 0 || m_link.ticketResult(t) != 0; }, WaitResultMs);
            }
        }
        // BR fetches whatever reading the ergometer still holds; it is discarded just after, so
        // the polls see only this measurement's result.
        m_link.queueCommand(command("BR"), 1);
        m_view->pumpUntil([&] { return m_link.systolic() > 0; }, WaitStaleMs);
        m_link.setReading(-1, -1);
        m_link.setBpStale(false);
        const std::int64_t t = m_link.queueCommand(command("BS"), 2);
        m_view->pumpUntil([&] { return t < 0 || m_link.ticketResult(t) != 0; }, WaitResultMs);
        // Only an acknowledged BS starts the reading; a refusal, a timeout or another reply
        // re-enables the start button and leaves the stale flag set.
        if (t >= 0 && m_link.ticketResult(t) == BpErgometerLink::Ack) {
            m_inProgress = true;
            m_implausibleLogged = false;
            m_startTick = m_view->now();
        } else {
            m_view->setStartButtonEnabled(true);
            m_link.setBpStale(true);
        }
    } else if (type == ErgolineP10) {
        m_link.setReading(-1, -1);
        m_link.setBpStale(false);
        m_link.sendDirect("S\r");
        m_view->pumpWait(150);
        m_link.sendDirect("S\r");
        m_inProgress = true;
        m_implausibleLogged = false;
        m_startTick = m_view->now();
    }
}

void StressBloodPressure::readBpResult(int &Sys, int &Dia)
{
    Sys = Dia = -1;
    const int type = m_link.ergoType();
    if (isLode(type)) {
        m_link.setReading(-1, -1);
        // The reading is cleared before BR is queued, so a systolic value above 0 can only come
        // from this request's reply.
        m_link.queueCommand(command("BR"), 1);
        if (m_view)
            m_view->pumpUntil([&] { return m_link.systolic() > 0; }, WaitResultMs);
        Sys = m_link.systolic();
        Dia = m_link.diastolic();
        // 999 and above is the ergometer's "no value".
        if (Sys >= 999 || Dia >= 999)
            Sys = Dia = -1;
        else
            m_link.setBpStale(true);
    } else if (type == ErgolineP10) {
        // The P10 is asked with O while no systolic value is there and with U while the diastolic
        // one is missing; a later poll reads what the link then holds.
        if (m_link.systolic() < 0)
            m_link.sendDirect("O\r");
        else if (m_link.diastolic() <= 0)
            m_link.sendDirect("U\r");
        else {
            Sys = m_link.systolic();
            Dia = m_link.diastolic();
        }
    }
}

void StressBloodPressure::endBpMeasurement()
{
    m_inProgress = false;
    if (m_view) {
        m_view->stopPollTimer();
        m_view->setStartButtonEnabled(true);
    }
}

void StressBloodPressure::poll(bool fromTimer)
{
    int sys = -1, dia = -1;
    readBpResult(sys, dia);
    // Only pairs with both values above 0 count. m_implausibleLogged is reset at each start, so a
    // refused pair is logged once per measurement.
    if (sys > 0 && dia > 0 && !plausibleCuffReading(sys, dia)) {
        // Not a measurement: the reading waits on for a sound one.
        if (!m_implausibleLogged)
            writeDebugLog(QStringLiteral("blood pressure %1/%2 from the ergometer refused: no cuff measures it")
                              .arg(sys)
                              .arg(dia),
                          0);
        m_implausibleLogged = true;
    } else if (sys > 0 && dia > 0) {
        // A timer poll stops its own timer; recordBpReading with automatic set ends the
        // in-progress state.
        if (fromTimer && m_view)
            m_view->stopPollTimer();
        recordBpReading(sys, dia, true);
    }
    // The limit runs from the start tick whatever happened in this poll, so a reading that never
    // gets a sound pair ends after 57 s.
    if (m_view && m_view->now() > m_startTick + readingLimitMs)
        endBpMeasurement();
}

void StressBloodPressure::pollBloodPressure()
{
    if (m_inProgress)
        poll(true);
}

void StressBloodPressure::recordBpReading(int Sys, int Dia, bool automatic)
{
    if (!m_view)
        return;
    // T is whole seconds of test time, or 0 before and after the test.
    const int T = m_view->testRunning() ? int(m_view->testElapsedMs() / 1000) : 0;
    if (automatic) {
        m_inProgress = false;
        m_view->setStartButtonEnabled(true);
    }
    // The reading is shown even when the list is full; the full list is logged once until clear
    // resets the flag.
    m_view->showReading(T, Sys, Dia);
    if (int(m_readings.size()) >= Capacity) {
        if (!m_fullLogged)
            writeDebugLog(QStringLiteral("blood-pressure list full: reading %1/%2 not kept").arg(Sys).arg(Dia), 0);
        m_fullLogged = true;
        return;
    }
    m_readings.push_back({std::int16_t(T), std::int16_t(std::clamp(Sys, -32768, 32767)),
                       std::int16_t(std::clamp(Dia, -32768, 32767))});
}

bool StressBloodPressure::initialReading()
{
    if (!m_view)
        return true;
    m_view->showNotice();
    startBpMeasurement();
    m_view->startPollTimer();
    // Blocks here, pumping events every 20 ms with the test clock held, until the reading ends or
    // the window starts closing.
    while (m_inProgress && !m_view->windowClosing()) {
        m_view->holdTestClock();
        m_view->pumpWait(20);
    }
    m_view->closeNotice();
    if (m_inProgress) {
        // The window closed meanwhile: nobody waits for this reading.
        endBpMeasurement();
        return false;
    }
    // The reading timed out without a result, so automatic readings are switched off.
    if (m_readings.empty()) {
        m_view->setAutomaticWanted(false);
        return false;
    }
    return true;
}

void StressBloodPressure::scheduleStart(int bp)
{
    if (!m_engine || bp == 0)
        return;
    // A negative bp takes the program's load interval and starts the first countdown 30 earlier; a
    // positive bp is minutes, so bp = 3 gives 180 for both.
    m_interval = bp < 0 ? m_engine->program.loadInterval : bp * 60;
    m_engine->bpCountdown = bp < 0 ? m_interval - 30 : m_interval;
}

void StressBloodPressure::recoveryStarted()
{
    if (!m_engine || m_engine->program.bloodPressureEvery >= 0)
        return;
    const int recre = m_engine->program.recoveryInterval;
    m_interval = recre;
    // The next reading comes no later than 30 before one recovery interval: a countdown of 100
    // with an interval of 60 becomes 30.
    m_engine->bpCountdown = std::min(m_engine->bpCountdown, recre - 30);
}

void StressBloodPressure::tick(int)
{
    if (!m_engine || !m_view)
        return;
    // Nothing to do unless a reading is in progress or automatic readings are wanted and the
    // program's bloodPressureEvery is not 0.
    if (!m_inProgress && !(m_view->automaticWanted() && m_engine->program.bloodPressureEvery != 0))
        return;
    if (m_inProgress) {
        m_view->pumpWait(0);
        poll(false);
    } else if (m_engine->bpCountdown < 0) {
        m_engine->bpCountdown = m_interval;
        startBpMeasurement();
    }
}

void StressBloodPressure::startNow()
{
    if (m_inProgress)
        return;
    startBpMeasurement();
    // During a running test no poll timer is started, because tick polls each reading in progress.
    if (m_view && !m_view->testRunning())
        m_view->startPollTimer();
}

void StressBloodPressure::storeManual(const QString &text)
{
    if (text.isEmpty())
        return;
    // A typed reading does not change the in-progress state, so an ergometer reading may still be
    // running alongside it.
    const auto [sys, dia] = parseBpEntry(text);
    recordBpReading(sys, dia, false);
}

} // namespace sirmon
