// The real-time window on the program's own recorder path: link open, device
// operations and the link library's worker, talking to the simulated recorder
// over the endpoint override. Sound and screen saver are fakes; dialogs go
// through the dialog layer.
#pragma once
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "link/kelvo.h"
#include "recorder/deviceoperations.h"
#include "recorder/kelvotransport.h"
#include "recorder/linkopen.h"
#include "recorder/linkrealtimedevice.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimeeffects.h"
#include "recorder/ui/realtimewindow.h"
#include "tests/link/linkfixture.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProgressBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace rtsim {

using namespace sirmon;

class FakeBluetooth : public BluetoothApi {
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

// The main window as the link and the device operations see it: a
// collection start reaches the real-time window as the program's does.
class Host : public LinkHost, public DeviceHost {
public:
    RealtimeWindow *form = nullptr;
    int gdtTimerResumed = 0;
    // Only real-time collection starts reach the form, and only after makeForm has set it.
    void collectionStarted(bool realtime, bool) override
    {
        if (realtime && form)
            form->deviceCollectionStarted();
    }
    // Counts only the calls that resume the timer; calls that stop it leave the count unchanged.
    void setGdtTimer(bool running) override { gdtTimerResumed += running ? 1 : 0; }
};

// The library's transport, with every command line and when it went out.
class WatchedTransport : public LinkTransport {
public:
    struct Sent {
        qint64 ms;
        QByteArray line;
    };
    bool isUp() const override { return kelvo.isUp(); }
    // The log keeps the trimmed line, so times() can match command text without its line ending;
    // the library still gets the bytes untrimmed.
    void send(const QByteArray &bytes) override
    {
        sent.push_back({clock.elapsed(), bytes.trimmed()});
        if (onSend)
            onSend(bytes.trimmed());
        kelvo.send(bytes);
    }
    // Returns the clock reading of every send whose trimmed line equals line, in send order; the
    // result is empty if the line never went out.
    std::vector<qint64> times(const QByteArray &line) const
    {
        std::vector<qint64> t;
        for (const Sent &s : sent)
            if (s.line == line)
                t.push_back(s.ms);
        return t;
    }
    KelvoTransport kelvo;
    QElapsedTimer clock;
    std::vector<Sent> sent;
    std::function<void(const QByteArray &)> onSend;
};

struct FakeInhibitor : ScreenSaverInhibitor {
    bool on = false;
    void inhibit(const QString &) override { on = true; }
    void uninhibit() override { on = false; }
    bool active() const override { return on; }
};

// The program's effects before the real-time window wraps them.
struct CountingEffects : RecorderWindowEffects {
    int dropped = 0;
    void showPacketDropped() override { ++dropped; }
};

class RealtimeRecsim : public ::testing::Test {
protected:
    // The steps in SetUp run in order: settings are reset and filled in, the simulated recorder is
    // started, then the link, opener, device operations and real-time device are built on one
    // another.
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        UseBluetooth = true;
        // The simulated recorder below listens on a socket named after these six bytes in reverse
        // order, and KELVO_ENDPOINT points the link library at sockets in the same temporary
        // directory.
        BTAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
        BTAutoSearch = false;
        ComW4C = 1500;
        ComW4C2 = 0;
        RecordLength = 90000;
        RealtimeWindowActive = true;
        rec = std::make_unique<linktest::Recsim>("unix:" + dir.path() + "/66:55:44:33:22:11.sock");
        setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
        link = std::make_unique<RecorderLink>();
        RecorderLink *l = link.get();
        // The notifier only queues serviceInput on the application's event loop, so input is
        // parsed during event pumping on the main thread and never inside the notifying call.
        link->setNotifier([l] {
            QMetaObject::invokeMethod(qApp, [l] { l->serviceInput(); }, Qt::QueuedConnection);
        });
        effects = std::make_unique<RealtimeEffects>(&programEffects);
        link->setEffects(effects.get());
        opener = std::make_unique<LinkOpener>(*link, host, &bt, nullptr);
        link->setTransport(&transport);
        transport.clock.start();
        // DeviceOperations and LinkRealtimeDevice keep references to the opener, so they are built
        // after it and are reset before it in TearDown.
        ops = std::make_unique<DeviceOperations>(*opener, dm, host);
        device = std::make_unique<LinkRealtimeDevice>(*opener, *ops, &host);
        // Raw stores always succeed here, and each stored kind is appended to stored so a test can
        // check what a run saved.
        device->setRawStore([this](int kind) {
            stored.push_back(kind);
            return true;
        });
        path = std::make_unique<SignalPath>();
        // Timed dialogs are always answered Ok; every other dialog gets answer. Every request is
        // logged in dialogs, and the previous handler is kept so TearDown can put it back.
        previousHandler = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return r.timed ? int(DialogResult::Ok) : answer;
        });
    }
    void TearDown() override
    {
        // The form closes first while the link is still up, so closing can still reach the link
        // and the device.
        if (form) {
            form->recordingSaved = true;   // no question while the fixture goes
            form->close();
            form.reset();
        }
        setDialogHandler(previousHandler);
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        stopKelvoReceive();
        // Queued serviceInput calls and other posted events are drained before the objects they
        // use are destroyed.
        pumpFor(20);
        device.reset();
        ops.reset();
        opener.reset();
        rec.reset();
    }

    // Wiring host.form and the effects to the new window lets collection starts and link effects
    // reach it, as the program's main window would.
    void makeForm()
    {
        RealtimeWindow::Deps deps;
        deps.link = link.get();
        deps.path = path.get();
        deps.device = device.get();
        deps.inhibitor = &inhibitor;
        form = std::make_unique<RealtimeWindow>(deps);
        form->resize(1000, 700);
        form->show();
        host.form = form.get();
        effects->setForm(form.get());
    }
    std::string cmd(const std::string &line) { return rec->cmd(line); }
    bool dialogSaid(const QString &text) const
    {
        for (const DialogRequest &r : dialogs)
            if (r.text == text)
                return true;
        return false;
    }
    // Frames of this run parsed so far: in the rings or waiting for the window.
    int framesIn() const { return path->rawCount() + link->inputRing.count / 9; }
    // Starts a run and waits until the recorder streams.
    void start()
    {
        form->startButton->click();
        // A start button that stays enabled after the click means the connection was never made,
        // and the test stops here.
        ASSERT_FALSE(form->startButton->isEnabled()) << "connect failed";
        ASSERT_TRUE(pumpUntil([this] { return link->recorderStatus.streaming != 0; }, 5000));
    }
    // True while the inhibitor is active exactly when the stop button is enabled, that is, for the
    // whole run.
    bool inhibitorFollowsStop() const { return inhibitor.on == form->stopButton->isEnabled(); }

    linktest::TempDir dir;
    std::unique_ptr<linktest::Recsim> rec;
    std::unique_ptr<RecorderLink> link;
    CountingEffects programEffects;
    std::unique_ptr<RealtimeEffects> effects;
    FakeBluetooth bt;
    Host host;
    WatchedTransport transport;
    Database dm;
    std::unique_ptr<LinkOpener> opener;
    std::unique_ptr<DeviceOperations> ops;
    std::unique_ptr<LinkRealtimeDevice> device;
    std::unique_ptr<SignalPath> path;
    FakeInhibitor inhibitor;
    std::unique_ptr<RealtimeWindow> form;
    std::vector<int> stored;
    std::vector<DialogRequest> dialogs;
    // Reply for dialogs that are not timed; a test sets it before an action that asks a question.
    int answer = DialogResult::Ok;
    DialogHandler previousHandler;
};

} // namespace rtsim
