// One examination room's program, reduced to its data path: it reads its own
// settings file (FBDB, FBPassword) from its program folder, starts the database
// as the program does and then stores recordings or edits a patient through the
// program's own writers, driven line by line over stdin/stdout by the test
// (its own output lines begin with "ws: ").
//
//   workstation DIR store WRITER COUNT CODE...   prints "ready", waits for "go",
//       stores COUNT recordings over the patients CODE... in turn, printing
//       "stored INDEX KEY" each; "done"; waits for "refresh", prints "seen ROWS"
//   workstation DIR hold CODE NAME MS            saves the patient CODE with the
//       family name NAME, holding the write MS ms before its commit ("held")
#include "core/databasestart.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "mainwin/patientstore.h"
#include "recorder/rawstore.h"
#include "tests/mainwin/server/testrecording.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <string>

using namespace sirmon;

namespace {

// Protocol lines carry a mark of their own: libraries may print to stdout too.
void say(const QString &line)
{
    std::fprintf(stdout, "ws: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool awaitLine(const char *expected)
{
    std::string line;
    while (std::getline(std::cin, line))
        if (line == expected)
            return true;
    return false;
}

int store(Database &dm, int writer, int count, const QList<qint32> &patients)
{
    say(QStringLiteral("ready"));
    if (!awaitLine("go"))
        return 2;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QString comment = servertest::testRecordingComment(writer, i);
        const RawStoreResult r =
            storeRawRecordingRow(dm, patients[i % patients.size()], servertest::testRecording(writer, i), 30,
                                 QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(i), &comment);
        if (r.ok) {
            say(QStringLiteral("stored %1 %2").arg(i).arg(r.code));
        } else {
            say(QStringLiteral("failed %1 %2").arg(i).arg(r.error));
            ++failures;
        }
    }
    say(QStringLiteral("done"));
    if (!awaitLine("refresh"))
        return 2;
    say(QStringLiteral("seen ") + dm.queryValue(QStringLiteral("select count(*) from ecg")));
    return failures == 0 ? 0 : 1;
}

int hold(Database &dm, qint32 code, const QString &name, int ms)
{
    PatientStore store(dm);
    const std::optional<PatientRecord> stored = store.readPatient(code);
    if (!stored)
        return 2;
    PatientInput input;
    input.name = name;
    input.firstName = QStringLiteral("Anna");
    input.mother = QStringLiteral("Minta Mária");
    dm.beforeCommit = [ms] {
        say(QStringLiteral("held"));
        QThread::msleep(ms);
    };
    try {
        store.updatePatient(code, input);
    } catch (const DbError &e) {
        say(QStringLiteral("failed ") + e.message());
        return 1;
    }
    say(QStringLiteral("committed"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    setDialogHandler([](const DialogRequest &r) {
        std::fprintf(stderr, "dialog: %s\n", r.text.toUtf8().constData());
        return int(DialogResult::Ok);
    });
    const QString programFile = args[1] + QStringLiteral("/workstation");
    initProgramDir(programFile);
    readSettingsFile({programFile});

    Database dm(DbSettings{FBDB, FBPassword, DoctorName});
    dm.setPatientSqlTexts();
    if (!startDatabase(dm))
        return 3;

    if (args[2] == QLatin1String("store") && args.size() >= 6) {
        QList<qint32> patients;
        for (qsizetype i = 5; i < args.size(); ++i)
            patients << args[i].toInt();
        return store(dm, args[3].toInt(), args[4].toInt(), patients);
    }
    if (args[2] == QLatin1String("hold") && args.size() == 6)
        return hold(dm, args[3].toInt(), args[4], args[5].toInt());
    return 2;
}
