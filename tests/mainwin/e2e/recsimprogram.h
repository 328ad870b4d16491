// The main window's tests against the simulated recorder share this: a
// program folder whose settings reach recsim over the Bluetooth route (the
// endpoint override points at recsim's socket), a fresh database opened as
// the program's, every dialog recorded and answered, and the ordered end.
#pragma once
#include "core/dialogs.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "link/kelvo.h"
#include "tests/link/linkfixture.h"
#include "tests/support/programdir.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace mainwintest {

struct RecsimProgram
{
    QString root, prog;
    std::unique_ptr<linktest::Recsim> rec;
    std::vector<sirmon::DialogRequest> shown;
    int answer = sirmon::DialogResult::Ok;
    sirmon::DialogHandler oldDialogs;

    // `name` names the test's folder; `mainKeys` go into [Main] after the
    // Bluetooth route's keys ("Key=Value\r\n" each). Check HasFatalFailure().
    void start(const QString &name, const QByteArray &mainKeys = {})
    {
        using namespace sirmon;
        root = testenv::freshDir(name);
        prog = root + QStringLiteral("/prog/");
        qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
        testenv::useProgramDir(prog);
        ReadOnlyMode = false;
        LogLevel = 0;
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            shown.push_back(r);
            return r.timed ? int(DialogResult::Ok) : answer;
        });
        rec = std::make_unique<linktest::Recsim>("unix:" + root.toStdString() + "/AB:89:67:45:23:01.sock");
        setenv("KELVO_ENDPOINT", ("unix:" + root.toStdString() + "/%A.sock").c_str(), 1);
        const QString db = testenv::freshDatabase();
        QFile f(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFBDB=" + QFileInfo(db).absolutePath().toUtf8() +
                "\r\nBT=1\r\nBTaddr=0123456789AB\r\nBTAutoSearch=0\r\nBTSer=\r\n" + mainKeys +
                "[COM]\r\nW4C=2000\r\nW4C2=0\r\n");
        f.close();
        appDatabase = new Database(DbSettings{FBDB, FBPassword, DoctorName});
    }
    // After the main window is gone: the link, recsim, the database.
    void stop()
    {
        using namespace sirmon;
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        pumpFor(20);
        rec.reset();
        delete appDatabase;
        appDatabase = nullptr;
        setDialogHandler(oldDialogs);
        qunsetenv("SIRMON_PROGRAM_DIR");
    }
};

} // namespace mainwintest
