// A fresh recorder link with a fake transport, recorded window effects and a
// captured log, for the window-free recorder tests.
#pragma once
#include "core/settingsglobals.h"
#include <gtest/gtest.h>
#include "recorder/recorderlink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rectest {

class FakeTransport : public sirmon::LinkTransport {
public:
    bool up = true;
    QByteArray written;
    std::function<void(const QByteArray &)> onSend;
    bool isUp() const override { return up; }
    void send(const QByteArray &bytes) override
    {
        // Bytes are appended in send order and never cleared, so a test sees every command sent
        // since the fixture was built.
        written += bytes;
        if (onSend)
            onSend(bytes);
    }
};

class RecordedEffects : public sirmon::RecorderWindowEffects {
public:
    // Must be set before any post, because the two post handlers read ring->count; LinkFixture
    // sets it to the link's own input ring.
    sirmon::InputRingBuffer *ring = nullptr;
    bool realtime = false, stress = false, rawDump = false;
    // (message, frames held when posted)
    std::vector<std::pair<int, int>> realtimePosts, stressPosts;
    int dropped = 0, normalized = 0, gaugeSteps = 0, analysisStarted = 0;
    std::vector<std::int32_t> rawDumpValues;
    std::vector<bool> busy;

    void showPacketDropped() override { ++dropped; }
    bool realtimeWindowExists() const override { return realtime; }
    bool stressWindowExists() const override { return stress; }
    // Each post records the message and the number of whole frames in the ring at that moment
    // (count / 9).
    void postToRealtimeWindow(QEvent::Type m) override { realtimePosts.emplace_back(m, ring->count / 9); }
    void postToStressWindow(QEvent::Type m) override { stressPosts.emplace_back(m, ring->count / 9); }
    void normalizeRecording() override { ++normalized; }
    void advanceStressGauge() override { ++gaugeSteps; }
    bool rawDumpChecked() const override { return rawDump; }
    // Each call adds one frame of nine values.
    void appendRawDump(const std::int32_t *f) override { rawDumpValues.insert(rawDumpValues.end(), f, f + 9); }
    void stressAnalysisStarted() override { ++analysisStarted; }
    void setBusyCursor(bool b) override { busy.push_back(b); }
};

struct LinkFixture {
    std::unique_ptr<sirmon::RecorderLink> link = std::make_unique<sirmon::RecorderLink>();
    FakeTransport transport;
    RecordedEffects effects;
    std::mutex logMutex;
    QStringList logLines;
    int savedLogLevel = sirmon::LogLevel;

    // LogLevel is raised to 3 so the link's log lines reach the sink, and the destructor puts the
    // old level back.
    LinkFixture()
    {
        sirmon::LogLevel = 3;
        effects.ring = &link->inputRing;
        link->setTransport(&transport);
        link->setEffects(&effects);
        // The sink and the log readers below share logLines under logMutex.
        link->setLogSink([this](int, const QString &t) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines << t;
        });
    }
    ~LinkFixture() { sirmon::LogLevel = savedLogLevel; }

    // Link input through the serial path: parsed at once.
    void deliver(const QByteArray &bytes)
    {
        const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        std::uint32_t done = 0;
        // appendToReceiveRing can take fewer bytes than offered, so the loop feeds the rest again;
        // a return of 0 ends the loop, so a ring that refuses input leaves bytes undelivered
        // instead of looping forever.
        while (done < std::uint32_t(bytes.size())) {
            const std::uint32_t n = link->appendToReceiveRing(p + done, std::uint32_t(bytes.size()) - done);
            if (n == 0)
                break;
            done += n;
        }
    }
    // Bytes into the ring only, no parsing.
    void place(const QByteArray &bytes)
    {
        link->receiveRing.append(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                 std::uint32_t(bytes.size()));
    }
    // Copies the receive ring's current count of bytes into a new array.
    QByteArray held() const
    {
        QByteArray b(qsizetype(link->receiveRing.count()), Qt::Uninitialized);
        link->receiveRing.copyOut(reinterpret_cast<std::uint8_t *>(b.data()), std::uint32_t(b.size()));
        return b;
    }
    // A line counts as complete only once its carriage return and line feed are both held.
    bool holdsCompleteLine() const { return held().contains("\r\n"); }
    int logCount(const QString &text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return int(logLines.count(text));
    }
    int logStartsWith(const QString &text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        int n = 0;
        for (const QString &l : logLines)
            n += l.startsWith(text);
        return n;
    }
    // The call is expected to succeed, and the test stops at this point if it fails.
    void send(int index) { ASSERT_TRUE(link->sendCommandByIndex(index, true)); }
};

} // namespace rectest
