// Blood-pressure readings during a stress test: the ergometer's measurement
// (Lode and Ergoline P10), its two pollers, the schedule of automatic
// readings, the typed-in reading and the list of readings the record stores.
#pragma once
#include "stress/stressinterfaces.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace sirmon {

// What a reading asks of the ergometer link: its command queue with result
// tickets, direct sends, and the values its reply parser keeps.
class BpErgometerLink
{
public:
    static constexpr int Ack = 6;
    virtual ~BpErgometerLink() = default;
    virtual bool portOpen() const = 0;
    virtual int ergoType() const = 0;
    // Queues `command` (with its CR) for up to `sends` sends; a ticket to
    // read its result with, or -1 when the queue refused it.
    virtual std::int64_t queueCommand(const QByteArray &command, int sends) = 0;
    // The reply a ticket's command got: 0 while none.
    virtual int ticketResult(std::int64_t ticket) const = 0;
    // Sent at once, past the queue.
    virtual void sendDirect(const QByteArray &command) = 0;
    virtual int systolic() const = 0;
    virtual int diastolic() const = 0;
    virtual void setReading(int systolic, int diastolic) = 0;
    virtual bool bpStale() const = 0;
    virtual void setBpStale(bool stale) = 0;
};

// No ergometer link to measure with: typed readings only.
class NoBpErgometer : public BpErgometerLink
{
public:
    bool portOpen() const override { return false; }
    int ergoType() const override { return -1; }
    std::int64_t queueCommand(const QByteArray &, int) override { return -1; }
    int ticketResult(std::int64_t) const override { return 0; }
    void sendDirect(const QByteArray &) override {}
    int systolic() const override { return -1; }
    int diastolic() const override { return -1; }
    void setReading(int, int) override {}
    bool bpStale() const override { return true; }
    void setBpStale(bool) override {}
};

// The entry box's rules: digits only, the "/" put in as the value grows.
QString bpEntryKey(const QString &text, QChar digit);
// Backspace on release: a trailing "/" and one more character go.
QString bpEntryBackspace(const QString &text);
// Systolic and diastolic of a typed text (0 for a missing value).
std::pair<int, int> parseBpEntry(const QString &text);
// A pair an ergometer's cuff can have measured (mmHg).
bool plausibleCuffReading(int systolic, int diastolic);

class StressBloodPressure : public BloodPressure
{
public:
    static constexpr int Capacity = 500;
    static constexpr int readingLimitMs = 57000;

    // Commands carry the protocol's ergometer address.
    explicit StressBloodPressure(BpErgometerLink &link) : m_link(link) {}

    void attach(BloodPressureView &view, StressEngine &engine) override;
    bool inProgress() const override { return m_inProgress; }
    void giveUpReading() override { endBpMeasurement(); }
    bool initialReading() override;
    void scheduleStart(int bp) override;
    void recoveryStarted() override;
    void tick(int elapsedMs) override;
    void startNow() override;
    void storeManual(const QString &text) override;
    void clear() override;
    void pollBloodPressure() override;
    std::vector<BpReading> readings() const override { return m_readings; }

    void startBpMeasurement();
    // Both -1 while there is no result.
    void readBpResult(int &Sys, int &Dia);
    void endBpMeasurement();
    // `automatic`: the end of a started reading (not a typed one).
    void recordBpReading(int Sys, int Dia, bool automatic);

    int interval() const { return m_interval; }

private:
    QByteArray command(const char *code) const;
    void poll(bool fromTimer);

    BpErgometerLink &m_link;
    BloodPressureView *m_view = nullptr;
    StressEngine *m_engine = nullptr;
    bool m_inProgress = false;
    std::int64_t m_startTick = 0;
    int m_interval = 0;
    bool m_firstReading = true;
    std::vector<BpReading> m_readings;
    bool m_fullLogged = false;
    bool m_implausibleLogged = false;
};

} // namespace sirmon
