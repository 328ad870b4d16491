// The reply parser on 10 MB of recorder output: command replies mixed with
// runs of real-time packets, fed in 4,096-byte deliveries as the link does.
// x_realtime: how many times faster than the recorder's 4,500 bytes a second.
#include "recorder/commandtable.h"
#include "recorder/recorderlink.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

using namespace sirmon;

namespace {

// A link transport that reports itself as up and discards every send.
class NullTransport : public LinkTransport {
public:
    bool isUp() const override { return true; }
    void send(const QByteArray &) override {}
};

// When the link posts to the real-time window, this consumes everything in the input ring, as the
// window's drain would. The ring therefore never fills with the packets. link must be set before
// the first delivery.
class TakingWindow : public RecorderWindowEffects {
public:
    RecorderLink *link = nullptr;
    bool realtimeWindowExists() const override { return true; }
    void postToRealtimeWindow(QEvent::Type) override { link->inputRing.consume(link->inputRing.count); }
};

struct Cycle {
    std::size_t start;
};

// One cycle of recorder output: the monitor-start echo and OK, three bytes, and 5,000 packets of 9
// bytes. Each packet is a header byte with its high bit set and two low bits clear, followed by 8
// lead bytes. Then come the monitor-stop, status and directory replies, the directory listing 20
// entries. The cycle is 45,622 bytes in all.
QByteArray cycleBytes()
{
    QByteArray b = "AT.MON1\r\nOK\r\n";
    b += QByteArray("\x00\xFF\xFF", 3);
    for (int k = 0; k < 5000; ++k) {
        b += char(0x80 | (k & 0x7C));
        for (int lead = 0; lead < 8; ++lead)
            b += char((k * 31 + lead * 17) & 0xFF);
    }
    b += "AT.MON0\r\nOK\r\n";
    b += "AT.ST\r\n\"Vistu\",258,515,12345,7,2,0,130\r\nOK\r\n";
    b += "AT.DIR\r\n5,20\r\n";
    for (int i = 1; i <= 20; ++i)
        b += QByteArray::number(i) + ",8192,0x2D0AE78F,0,ABCD\r\n";
    b += "OK\r\n";
    return b;
}

void BM_ReplyParser(benchmark::State &state)
{
    const QByteArray cycle = cycleBytes();
    // One cycle more than fits in 10 MiB, so the total is at least 10 MiB. 10,485,760 / 45,622 =
    // 229, plus 1 gives 230 cycles, and a total of 10,493,060 bytes.
    const std::size_t cycles = (10u << 20) / std::size_t(cycle.size()) + 1;
    const std::size_t total = cycles * std::size_t(cycle.size());
    for (auto _ : state) {
        auto link = std::make_unique<RecorderLink>();
        NullTransport transport;
        TakingWindow window;
        window.link = link.get();
        link->setTransport(&transport);
        link->setEffects(&window);
        std::size_t queuedCycles = 0;
        for (std::size_t pos = 0; pos < total; pos += RecorderLink::btReceiveSize) {
            // Queue each cycle's commands before its replies arrive.
            while (queuedCycles * std::size_t(cycle.size()) <= pos + RecorderLink::btReceiveSize &&
                   queuedCycles < cycles) {
                // These four commands, in this order, match the four replies each cycle carries.
                for (int index : {CmdMonitorStart, CmdMonitorStop, CmdStatus, CmdDir})
                    link->pendingCommands.push(index);
                ++queuedCycles;
            }
            const std::size_t n = std::min<std::size_t>(RecorderLink::btReceiveSize, total - pos);
            std::uint8_t *buf = link->btReceiveBuffer();
            // Copies one delivery out of the repeating cycle. at is the offset inside the cycle,
            // and each piece stops at the end of the cycle or of the delivery, so a delivery that
            // crosses a cycle boundary wraps to the cycle's start.
            for (std::size_t i = 0; i < n;) {
                const std::size_t at = (pos + i) % std::size_t(cycle.size());
                const std::size_t piece = std::min(n - i, std::size_t(cycle.size()) - at);
                std::memcpy(buf + i, cycle.constData() + at, piece);
                i += piece;
            }
            link->onBtReceive(buf, std::int32_t(n));
            // Each delivery is handed to the link and then its input is serviced, one delivery at
            // a time as the link receives it.
            link->serviceInput();
        }
        // All replies were handled only if no command is still pending and dirMemo holds 21
        // entries per cycle. For 230 cycles that is 4,830.
        if (link->pendingCommands.count() != 0 || link->dirMemo.size() != qsizetype(cycles) * 21)
            state.SkipWithError("replies not all handled");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total));
    // Bytes per iteration divided by 4,500 give seconds of recorder output. As a rate over the
    // elapsed time, this gives the multiple of real time.
    state.counters["x_realtime"] =
        benchmark::Counter(double(total) / 4500.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplyParser)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
