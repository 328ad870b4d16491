// patgen: creates a program database from the schema script and fills it with
// made-up patients and recordings, the same rows for the same seed.
//   patgen [--patients N] [--recordings R] [--seed S] FILE
#include "core/database.h"
#include "tools/patgen/patientfiller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

using namespace sirmon;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: patgen [--patients N] [--recordings R] [--seed S] FILE\n");
    return 2;
}

// Accepts only a whole number from 0 to max. On any failure *out is left untouched and the caller
// prints the usage line.
bool number(const QString &text, qint64 max, qint64 *out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PatientFillOptions o;
    QString file;
    // mid(1) drops the program name, so args holds only the options and the file.
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        qint64 v = 0;
        // An option given as the last argument has no value and falls through to the usage branch.
        // A second file name or an unknown option goes there too.
        if ((a == "--patients" || a == "--recordings" || a == "--seed") && i + 1 < args.size()) {
            // The seed may use the full 32-bit range, while the counts stop at 10000000, so the
            // int(v) casts below cannot overflow.
            if (!number(args[++i], a == "--seed" ? 0xFFFFFFFFll : 10000000, &v))
                return usage();
            if (a == "--patients")
                o.patients = int(v);
            else if (a == "--recordings")
                o.recordingsPerPatient = int(v);
            else
                o.seed = std::uint32_t(v);
        } else if (file.isEmpty() && !a.startsWith("--")) {
            // Made absolute so that the lock folder below and the creation script get the same
            // path whatever the working directory is.
            file = QFileInfo(a).absoluteFilePath();
        } else {
            return usage();
        }
    }
    if (file.isEmpty())
        return usage();

    // A lock folder already set in the environment is kept. Only when it is empty do both
    // variables point at the database's folder.
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        // Keep the embedded engine's lock files beside the database, not in a system folder.
        const QByteArray dir = QFileInfo(file).absolutePath().toLocal8Bit();
        qputenv("FIREBIRD_LOCK", dir);
        qputenv("FIREBIRD_TMP", dir);
    }
    QString error;
    // This fails when the file already exists, so patgen never fills an existing database.
    if (!createDatabaseFile(QStringLiteral(SIRMON_SOURCE_DIR), file, &error)) {
        std::fprintf(stderr, "patgen: %s\n", qPrintable(error));
        return 1;
    }
    DbSettings s;
    s.fbdb = file;
    Database dm(s);
    // Both open and the fill report failures as DbError. Batches committed before a failure stay
    // in the file.
    try {
        dm.open();
        QElapsedTimer t;
        t.start();
        const PatientFillResult r = fillDatabaseWithPatients(dm, o);
        std::printf("%s: %d patients, %d recordings in %.1f s\n", qPrintable(file), r.patients, r.recordings,
                    t.elapsed() / 1000.0);
    } catch (const DbError &e) {
        std::fprintf(stderr, "patgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
