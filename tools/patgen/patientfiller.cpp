#include "tools/patgen/patientfiller.h"
#include "core/dm1.h"
#include "core/writescope.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <memory>
#include <random>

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
const int Kinds[] = {1, 2, 6, 7, 10, 12, 22};

class Draw
{
public:
    explicit Draw(std::uint32_t seed) : gen_(seed) {}
    // Raw engine output only: the same numbers on every standard library.
    std::uint32_t next() { return std::uint32_t(gen_()); }
    int below(int n) { return int(next() % std::uint32_t(n)); }
    template <typename L>
    const auto &pick(const L &list) { return list[below(int(std::size(list)))]; }

private:
    std::mt19937 gen_;
};

void execOrThrow(QSqlQuery &q)
{
    if (!q.exec())
        throw DbError::fromSql(q.lastError());
}

} // namespace

PatientFillResult FillPatients(Tdm1 &dm, const PatientFillOptions &o)
{
    Draw d(o.seed);
    PatientFillResult result;
    const QDateTime firstDay(QDate(2015, 1, 1), QTime(0, 0));
    const qint64 tenYears = firstDay.secsTo(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    int done = 0;
    while (done < o.patients) {
        WriteScope w(dm);
        QSqlQuery patient = w.SetSql(QStringLiteral(
            "insert into patient (name, keresztnev, mother, born, sex, taj, height, weight, doctor, diagnosis, "
            "becenev, becenev2) values (?,?,?,?,?,?,?,?,?,?,?,?) returning CODE"));
        QSqlQuery ecg = w.SetSql(QStringLiteral(
            "insert into ecg (patientcode, ekgdate, ekgtype, ekg, referencia, pc, comment, kutyuid) "
            "values (?,?,?,?,?,?,?,?)"));
        const int end = std::min(o.patients, done + std::max(1, o.rowsPerTransaction));
        for (; done < end; ++done) {
            const QString family = d.pick(Families) + QString::number(d.below(997));
            const QString given = d.pick(Given);
            const QDate born = QDate(1930, 1, 1).addDays(d.below(365 * 90));
            const bool male = d.below(2) == 0;
            patient.bindValue(0, family);
            patient.bindValue(1, given);
            patient.bindValue(2, d.pick(Given) + QStringLiteral(" ") + d.pick(Families));
            patient.bindValue(3, QDateTime(born, QTime(0, 0)));
            patient.bindValue(4, male ? QStringLiteral("F") : QStringLiteral("N"));
            patient.bindValue(5, QString::number(100000000 + done));
            patient.bindValue(6, double(150 + d.below(50)));
            patient.bindValue(7, 45.0 + d.below(8000) / 100.0);
            patient.bindValue(8, d.pick(Doctors));
            patient.bindValue(9, d.pick(Anamneses).toUtf8());
            patient.bindValue(10, given.left(6));
            patient.bindValue(11, given + QStringLiteral(" ") + family);
            execOrThrow(patient);
            if (!patient.next())
                throw DbError(QStringLiteral("The patient insert returned no key"));
            const qint32 code = patient.value(0).toInt();
            patient.finish();
            ++result.patients;
            for (int r = 0; r < o.recordingsPerPatient; ++r) {
                const int size = d.below(4) == 0 ? 0 : 16 + d.below(240);
                QByteArray blob(size, '\0');
                for (int i = 0; i < size; ++i)
                    blob[i] = char(d.next() & 0xFF);
                ecg.bindValue(0, code);
                ecg.bindValue(1, firstDay.addSecs(qint64(d.next() % std::uint32_t(tenYears))));
                ecg.bindValue(2, d.pick(Kinds));
                ecg.bindValue(3, blob);
                ecg.bindValue(4, d.below(10) == 0 ? QStringLiteral("T") : QStringLiteral("F"));
                ecg.bindValue(5, d.below(20) == 0 ? QStringLiteral("T") : QStringLiteral("F"));
                ecg.bindValue(6, d.pick(Comments).toUtf8());
                ecg.bindValue(7, 0);
                execOrThrow(ecg);
                ++result.recordings;
            }
        }
        patient.finish();
        ecg.finish();
        w.Commit();
    }
    return result;
}

bool CreateDatabaseFile(const QString &sourceDir, const QString &file, QString *error)
{
    if (QFileInfo::exists(file)) {
        if (error)
            *error = file + QStringLiteral(" exists already");
        return false;
    }
    QProcess p;
    p.start(QStringLiteral("bash"), {sourceDir + QStringLiteral("/tools/create-database.sh"), file});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

} // namespace sirmon
