/*
 * Writes made-up patient and recording rows into an open database, and creates a new database file
 * by running the schema script with bash. Every random value in fillDatabaseWithPatients comes
 * from one Draw sequence, so the order of the draws fixes the output: adding, removing or
 * reordering a draw changes every later row for the same seed. Patients are written in batches,
 * each inside its own WriteScope with freshly prepared insert statements. Each patient's
 * recordings are inserted right after its row, because they reference the CODE that insert
 * returns. Recording blocks come from the recgen writer and carry the recording's own packed time
 * stamp.
 */
#include "tools/patgen/patientfiller.h"
#include "core/database.h"
#include "core/writescope.h"
#include "tools/recgen/recordingwriter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <memory>
#include <random>
#include <set>

namespace sirmon {

namespace {

const QStringList Families = {"Őze", "Kovács", "Szabó", "Tóth", "Varga", "Kiss", "Molnár", "Németh", "Farkas",
                              "Balogh", "Papp", "Takács", "Juhász", "Lakatos", "Mészáros", "Oláh", "Simon",
                              "Rácz", "Fekete", "Szűcs", "Ábrahám", "Győri", "Ürge", "Örkényi"};
const QStringList Given = {"Zsófia", "Ádám", "Éva", "Ödön", "Ürmös", "Gábor", "Anna", "Béla", "Csilla",
                           "Dániel", "Erzsébet", "Ferenc", "Gyöngyi", "Huba", "Írisz", "Őrs", "Ágnes", "Lőrinc"};
const QStringList Doctors = {"Dr. Kovács Ödön", "Dr. Szűcs Ágnes", "Dr. Nagy Áron", "Dr. Fehér Ilona",
                             "Dr. Őri Bence"};
const QStringList Anamneses = {"", "Magas vérnyomás", "Szívritmuszavar, ellenőrzés", "Sportorvosi vizsgálat",
                               "Mellkasi fájdalom terheléskor", "Cukorbetegség, ő kontroll", "Panaszmentes"};
const QStringList Comments = {"", "Normál EKG", "Sinus ritmus", "Bal szárblokk", "Pitvarfibrilláció",
                              "Ellenőrzés szükséges", "ST depresszió V4-V6"};

// Wraps one seeded mt19937 so that all draws come from a single sequence. below takes a remainder,
// so n must be positive, and pick therefore needs a non-empty list.
class Draw
{
public:
    explicit Draw(std::uint32_t seed) : m_gen(seed) {}
    // Raw engine output only: the same numbers on every standard library.
    std::uint32_t next() { return std::uint32_t(m_gen()); }
    // For example, next() = 1000 and n = 997 give 3.
    int below(int n) { return int(next() % std::uint32_t(n)); }
    template <typename L>
    const auto &pick(const L &list) { return list[below(int(std::size(list)))]; }

private:
    std::mt19937 m_gen;
};

// Packs the date and the time of day down to the second, so two recordings in the same second
// would get the same stamp.
std::uint32_t packedStamp(const QDateTime &date)
{
    return recgen::packStamp(date.date().year(), date.date().month(), date.date().day(), date.time().hour(),
                             date.time().minute(), date.time().second());
}

// The block of a generated kind as a demonstration shows it.
QByteArray recordingBlock(const recgen::GeneratedKind &kind, bool answers, std::uint32_t stamp)
{
    const recgen::RecordingSpec plan = recgen::demoSpec(kind.kind, kind.size, answers, stamp);
    const recgen::WriteResult w = recgen::writePlannedRecording(plan);
    if (!w.ok())
        throw DbError(QStringLiteral("Recording of kind %1 not generated: %2")
                          .arg(kind.kind).arg(QString::fromStdString(w.error)));
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// A failed exec becomes a DbError, which leaves the fill before the current batch reaches its
// commit.
void execOrThrow(QSqlQuery &q)
{
    if (!q.exec())
        throw DbError::fromSql(q.lastError());
}

} // namespace

PatientFillResult fillDatabaseWithPatients(Database &dm, const PatientFillOptions &o)
{
    Draw d(o.seed);
    PatientFillResult result;
    const QDate firstDay(2015, 1, 1);
    // Counts the days from firstDay to the end date, leap days included. Recording days are drawn
    // below this count, so they fall before the end date.
    const int tenYears = int(firstDay.daysTo(QDate(2025, 1, 1)));
    // Holds every stamp used so far across all patients, so stamps are unique over the whole fill,
    // not only per patient.
    std::set<std::uint32_t> usedStamps;
    int done = 0;
    while (done < o.patients) {
        WriteScope w(dm);
        QSqlQuery patient = w.setSql(QStringLiteral(
            "insert into patient (name, keresztnev, mother, born, sex, taj, height, weight, doctor, diagnosis, "
            "becenev, becenev2) values (?,?,?,?,?,?,?,?,?,?,?,?) returning CODE"));
        QSqlQuery ecg = w.setSql(QStringLiteral(
            "insert into ecg (patientcode, ekgdate, ekgtype, ekg, referencia, pc, comment, kutyuid) "
            "values (?,?,?,?,?,?,?,?)"));
        // The batch end. With 1000 patients and 20000 rows per transaction it is min(1000, 0 +
        // 20000) = 1000, one commit. A setting below 1 still advances by one patient per batch, so
        // the outer loop always ends.
        const int end = std::min(o.patients, done + std::max(1, o.rowsPerTransaction));
        for (; done < end; ++done) {
            // A number from 0 to 996 is appended, so family names repeat far less often than the
            // list alone would allow.
            const QString family = d.pick(Families) + QString::number(d.below(997));
            const QString given = d.pick(Given);
            // Birth dates lie within 365 * 90 days of the start date, with leap days not counted.
            const QDate born = QDate(1930, 1, 1).addDays(d.below(365 * 90));
            const bool male = d.below(2) == 0;
            patient.bindValue(0, family);
            patient.bindValue(1, given);
            // Draws one more given name and then one more family name. These two draws are part of
            // the fixed sequence too.
            patient.bindValue(2, d.pick(Given) + QStringLiteral(" ") + d.pick(Families));
            patient.bindValue(3, QDateTime(born, QTime(0, 0)));
            patient.bindValue(4, male ? QStringLiteral("F") : QStringLiteral("N"));
            // 100000000 plus the running patient index, so each patient gets a distinct nine-digit
            // value for the first 900000000 patients.
            patient.bindValue(5, QString::number(100000000 + done));
            patient.bindValue(6, double(150 + d.below(50)));
            // Weight runs from 45.00 to 124.99 in steps of 0.01: below(8000) = 7999 gives 45 +
            // 79.99.
            patient.bindValue(7, 45.0 + d.below(8000) / 100.0);
            patient.bindValue(8, d.pick(Doctors));
            patient.bindValue(9, d.pick(Anamneses).toUtf8());
            patient.bindValue(10, given.left(6));
            patient.bindValue(11, given + QStringLiteral(" ") + family);
            execOrThrow(patient);
            // The insert ends with "returning CODE", so the new key arrives as a result row.
            // finish() then releases that result so the statement can run again for the next
            // patient.
            if (!patient.next())
                throw DbError(QStringLiteral("The patient insert returned no key"));
            const qint32 code = patient.value(0).toInt();
            patient.finish();
            ++result.patients;
            for (int r = 0; r < o.recordingsPerPatient; ++r) {
                // One time stamp per recording: a time taken already is drawn again.
                QDateTime date;
                std::uint32_t stamp = 0;
                do {
                    // Office hours, 8:00 to 18:00.
                    date = QDateTime(firstDay.addDays(d.below(tenYears)), QTime(8, 0))
                               .addSecs(d.below(10 * 3600));
                    stamp = packedStamp(date);
                } while (!usedStamps.insert(stamp).second);
                const recgen::GeneratedKind &kind = d.pick(recgen::generatedKinds());
                // Answers are added in about one recording in four. The draw comes after the kind,
                // and the stamp is passed on so that the block and its EKGDATE agree.
                const bool answers = d.below(4) == 0;
                ecg.bindValue(0, code);
                ecg.bindValue(1, date);
                ecg.bindValue(2, kind.kind);
                // Without blocks the column gets a null value typed as a byte array, so the bound
                // type is the same in both cases.
                ecg.bindValue(3, o.blocks ? recordingBlock(kind, answers, stamp) : QVariant(QMetaType(QMetaType::QByteArray)));
                // Roughly one recording in ten gets "T" here, and one in twenty in the next
                // column.
                ecg.bindValue(4, d.below(10) == 0 ? QStringLiteral("T") : QStringLiteral("F"));
                ecg.bindValue(5, d.below(20) == 0 ? QStringLiteral("T") : QStringLiteral("F"));
                ecg.bindValue(6, d.pick(Comments).toUtf8());
                ecg.bindValue(7, 0);
                execOrThrow(ecg);
                ++result.recordings;
            }
        }
        // Both statements release any pending result before the batch is committed.
        patient.finish();
        ecg.finish();
        w.commit();
    }
    return result;
}

// Refuses an existing file so that nothing is overwritten. Otherwise it runs the script under bash
// and waits up to 120 seconds.
bool createDatabaseFile(const QString &sourceDir, const QString &file, QString *error)
{
    if (QFileInfo::exists(file)) {
        if (error)
            *error = file + QStringLiteral(" exists already");
        return false;
    }
    QProcess p;
    p.start(QStringLiteral("bash"), {sourceDir + QStringLiteral("/tools/create-database.sh"), file});
    // A timeout, an abnormal exit and a non-zero exit code all count as failure. The script's
    // standard error, trimmed, becomes the reason.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

} // namespace sirmon
