// The stop of a test as the process's exit runs it when the window is gone:
// only what the window's own stop has not done yet, each step once, and
// nothing through the window.
#include "stress/stressengine.h"
#include "stress/stressstop.h"

#include <gtest/gtest.h>
#include <vector>

using namespace sirmon;

namespace {

// What reached the ergometer and the records, in order.
struct Trace
{
    // Every call from the fakes below adds one line here, so a case can compare the whole ordered
    // sequence.
    std::vector<std::string> lines;
    void add(const std::string &line) { lines.push_back(line); }
};

struct TraceErgometer : ErgometerDriver
{
    Trace &trace;
    explicit TraceErgometer(Trace &t) : trace(t) {}
    // Ergometer calls become "<w> W", "stop" and "final commands" lines.
    void setErgometerLoad(int w) override { trace.add(std::to_string(w) + " W"); }
    void queueStop() override { trace.add("stop"); }
    void sendFinal() override { trace.add("final commands"); }
};

struct TraceRecords : StressRecords
{
    Trace &trace;
    explicit TraceRecords(Trace &t) : trace(t) {}
    void storeSnapshot(int t, int load) override
    {
        trace.add("snapshot " + std::to_string(t) + " ms " + std::to_string(load) + " W");
    }
    // Final records and stores become lines; storeTest puts the comment into its line and always
    // reports success.
    void writeFinalRecords(const StressEngine &) override { trace.add("final records"); }
    bool storeTest(const StressEngine &, const QString &comment) override
    {
        trace.add("store \"" + comment.toStdString() + "\"");
        return true;
    }
};

// The window: anything the engine does through it after the window is gone
// is a fault.
struct WindowHost : StressHost
{
    Trace &trace;
    StressRecords &records;
    ErgometerDriver &ergometer;
    WindowHost(Trace &t, StressRecords &r, ErgometerDriver &e) : trace(t), records(r), ergometer(e) {}
    void sendErgometerLoad(int w) override { ergometer.setErgometerLoad(w); }
    void storeSnapshot(int t, int load) override { records.storeSnapshot(t, load); }
    // Drawing is traced as "window drawn", and no expected list holds that line, so any drawing at
    // exit fails the case; load and snapshots pass straight through to the fakes.
    void plotLoad(double, int) override { trace.add("window drawn"); }
};

} // namespace

TEST(StressStop, AtExitRunsWhatTheWindowLeftOnce)
{
    // How far the window's own stop got before exit: nothing, the ergometer and engine stop at
    // 20000 ms, or every step.
    enum WindowSteps { None, StopAndZero, All };
    struct Case
    {
        const char *name;
        bool demo;
        bool cancelled;
        WindowSteps window;
        int rows;
        std::vector<std::string> atExit;
    };
    // The full exit sequence: queue the stop, take a snapshot at the exit time with the current 75
    // W, send 75 W then 0 W, write the records, store, and send the final commands.
    const std::vector<std::string> whole{"stop", "snapshot 30000 ms 75 W", "75 W", "0 W", "final records",
                                         "store \"01:00:  Fáradt\"", "final commands"};
    // A replay or a test with no rows skips only the store; a cancelled start owes nothing; after
    // a partial window stop only the records, store and final commands remain.
    const Case cases[] = {
        {"a test under load", false, false, None, 3, whole},
        {"after the window's whole stop", false, false, All, 3, {}},
        {"the window's stop cut short at 0 W", false, false, StopAndZero, 3,
         {"final records", "store \"01:00:  Fáradt\"", "final commands"}},
        {"a replay is not stored unasked", true, false, None, 3,
         {"stop", "snapshot 30000 ms 75 W", "75 W", "0 W", "final records", "final commands"}},
        {"no row measured yet", false, false, None, 0,
         {"stop", "snapshot 30000 ms 75 W", "75 W", "0 W", "final records", "final commands"}},
        {"a start given up, at 0 W already", false, true, None, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        TraceErgometer ergometer(trace);
        TraceRecords records(trace);
        WindowHost window(trace, records, ergometer);
        StressEngine engine(window);
        StressStop stop(ergometer, engine, records);
        stop.begin(c.demo);
        engine.program.currentLoad = 75;
        // trendCount is the number of rows measured; the case with 0 rows expects no store.
        engine.trendCount = c.rows;
        if (c.cancelled)
            stop.cancel();
        if (c.window >= StopAndZero) {
            stop.queueErgometerStop();
            stop.stopEngine(20000);
        }
        if (c.window == All) {
            stop.writeFinalRecords();
            stop.store(QStringLiteral("01:00:  Fáradt"));
            stop.sendFinal();
        }
        // Something is owed unless the start was cancelled or the window ran every step.
        EXPECT_EQ(stop.owed(), !c.cancelled && c.window != All);
        trace.lines.clear();
        // The exit comes at 30000 ms, the time the expected snapshot carries.
        stop.finishWithoutWindow(30000, QStringLiteral("01:00:  Fáradt"));
        EXPECT_EQ(trace.lines, c.atExit);
        EXPECT_FALSE(stop.owed());
        trace.lines.clear();
        // A later exit must find nothing owed and trace nothing.
        stop.finishWithoutWindow(31000, QStringLiteral("01:00:  Fáradt"));
        EXPECT_TRUE(trace.lines.empty()) << "a second exit ran again";
    }
}
