// The recorder link driven end to end: the link library's real worker, the
// simulated recorder over the endpoint override, and the parser on the test's
// (user-interface) thread through a queued notifier.
#pragma once
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "link/kelvo.h"
#include "recorder/kelvotransport.h"
#include "recorder/recorderlink.h"
#include "tests/link/linkfixture.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

namespace rectest {

// btOpen takes a plain function pointer, so the open result travels through this global atomic.
// The value -1 means the callback has not run yet, and open() pumps events until it changes.
inline std::atomic<int> openResult{-1};
inline void onOpen(int result) { openResult.store(result); }

class RecsimLinkTest : public ::testing::Test {
protected:
    // The simulator's socket file is named after this text; its bytes are the reverse of `address`
    // in open().
    static constexpr char AddressText[] = "66:55:44:33:22:11";

    void SetUp() override
    {
        // LogLevel is global, so its value is saved here and restored in TearDown to keep other
        // tests unaffected.
        savedLogLevel = sirmon::LogLevel;
        sirmon::LogLevel = 3;
        // The simulator listens on a socket named after the address. KELVO_ENDPOINT gives the
        // library the same directory with %A in place of the address text, so the library's
        // connection reaches this simulator.
        rec = std::make_unique<linktest::Recsim>("unix:" + dir.path() + "/" + AddressText + ".sock");
        setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
        link = std::make_unique<sirmon::RecorderLink>();
        link->setTransport(&transport);
        sirmon::RecorderLink *l = link.get();
        // The notifier only posts serviceInput as a queued call to qApp. Input is parsed only
        // while the test pumps events, for example through until() or pumpUntil.
        link->setNotifier([l] {
            QMetaObject::invokeMethod(qApp, [l] { l->serviceInput(); }, Qt::QueuedConnection);
        });
        // The sink takes logMutex because it can be called off the test thread; logCount reads
        // logLines under the same lock.
        link->setLogSink([this](int, const QString &t) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines << t;
        });
    }
    void TearDown() override
    {
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        sirmon::stopKelvoReceive();
        sirmon::pumpFor(20);
        rec.reset();
        sirmon::LogLevel = savedLogLevel;
    }

    // Opens the library's link to the recorder and arms the first read.
    void open()
    {
        static const unsigned char address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        // Resetting to -1 makes the wait below depend on this open's own callback; 1 is the only
        // result accepted as opened.
        openResult = -1;
        btOpen(address, 4096, 4096, &onOpen);
        ASSERT_TRUE(sirmon::pumpUntil([] { return openResult.load() != -1; }, 3000));
        ASSERT_EQ(openResult.load(), 1);
        // The test marks the link up by hand and then arms the first read into the link.
        link->linkUp = true;
        sirmon::armKelvoReceive(*link);
    }
    // Waits until `done` while the parser keeps running.
    bool until(const std::function<bool()> &done, int ms = 2000) { return sirmon::pumpUntil(done, ms); }
    QByteArray held() const
    {
        // Copies count() bytes from the receive ring into a buffer of exactly that size;
        // holdsCompleteLine searches this copy for a CRLF.
        QByteArray b(qsizetype(link->receiveRing.count()), Qt::Uninitialized);
        link->receiveRing.copyOut(reinterpret_cast<std::uint8_t *>(b.data()), std::uint32_t(b.size()));
        return b;
    }
    bool holdsCompleteLine() const { return held().contains("\r\n"); }
    int logCount(const QString &text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return int(logLines.count(text));
    }
    std::string cmd(const std::string &line) { return rec->cmd(line); }

    linktest::TempDir dir;
    std::unique_ptr<linktest::Recsim> rec;
    sirmon::KelvoTransport transport;
    std::unique_ptr<sirmon::RecorderLink> link;
    std::mutex logMutex;
    QStringList logLines;
    int savedLogLevel = 0;
};

} // namespace rectest
