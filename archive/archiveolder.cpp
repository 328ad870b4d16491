/*
 * Reads the oldest, uncompressed archive layout from a file and adds every patient and recording
 * as new rows. Two inserts are prepared once in one write scope and rebound for each record. Each
 * patient's returned code becomes the patient code of the recordings that follow it in the stream.
 */
#include "archive/archiveolder.h"

#include "core/database.h"
#include "core/writescope.h"
#include "archive/archivedb.h"
#include "archive/archiveformat.h"

#include <QDir>
#include <QFile>

namespace sirmon {

OlderImportResult importOlderLayout(Database &dm, const QString &fileName)
{
    OlderImportResult res;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened fails before any transaction starts.
        res.error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return res;
    }
    DumpReader r(file);
    // Common exit for stream failures: the reader's error text carries the context set before each
    // record, and the counts are cleared because this return skips the commit.
    auto readFailed = [&] {
        res.error = r.error().text();
        res.patients = res.recordings = 0;
        return res;
    };
    try {
        WriteScope w(dm);
        // The recorder id column gets the literal 10 for every patient.
        QSqlQuery patientIns = w.setSql(QStringLiteral(
            "insert into patient (name, keresztnev, mother, taj, born, sex, height, weight, doctor, diagnosis, "
            "comment, kutyuid, kutyuprofile) values (?, ?, ?, ?, %1, ?, ?, ?, ?, ?, ?, 10, ?) returning code")
                                              .arg(stampParam()));
        QSqlQuery ecgIns = w.setSql(QStringLiteral(
            "insert into ecg (patientcode, ekgdate, comment, referencia, ekg) values (?, %1, ?, ?, ?) returning code")
                                        .arg(stampParam()));
        r.setContext(QStringLiteral("patient count"));
        const qint32 patients = readDumpInt(r, "patient count");
        if (r.failed())
            return readFailed();
        if (patients < 0) {
            r.fail(QStringLiteral("patient count %1").arg(patients), 0);
            return readFailed();
        }
        for (qint32 i = 1; i <= patients; ++i) {
            r.setContext(QStringLiteral("patient %1").arg(i));
            // Values that are not kept are still read, because every field must be consumed to
            // reach the next one.
            readDumpInt(r, "code");
            const QString name = readDumpString(r, "name");
            const QString firstName = readDumpString(r, "first name");
            const QString mother = readDumpString(r, "mother's name");
            const QString taj = readDumpString(r, "TAJ");
            bool dateOk = true;
            // A day number of 0.0 yields no stamp with dateOk left true, so a missing birth date
            // passes; out-of-range or non-finite values clear dateOk.
            const auto born = stampFromDayNumber(readDumpDouble(r, "birth date"), &dateOk);
            const QString sex = readDumpString(r, "sex");
            const qint32 height = readDumpInt(r, "height");
            // Whole kilograms arrive unchanged and hundredths arrive negated: 72 gives 72.0 and
            // -6410 gives 64.1.
            const double weight = decodeWeight(readDumpInt(r, "weight"));
            const QString doctor = readDumpString(r, "doctor");
            const QString diagnosis = readDumpString(r, "diagnosis");
            const QString comment = readDumpString(r, "comment");
            readDumpInt(r, "unused");
            const qint32 profile = readDumpInt(r, "recorder profile");
            const qint32 recordings = readDumpInt(r, "recording count");
            if (r.failed())
                return readFailed();
            // The patient row is inserted only after its whole record, recording count included,
            // has been read and checked.
            if (!dateOk || recordings < 0) {
                r.fail(dateOk ? QStringLiteral("recording count %1").arg(recordings) : QStringLiteral("birth date"));
                return readFailed();
            }
            // Values are bound by position, so this list must follow the placeholder order;
            // diagnosis and comment go in as UTF-8.
            const SqlArgs pa{QStringLiteral("_") + name, firstName, mother, taj, stampValue(born), sex, double(height),
                             weight, doctor, diagnosis.toUtf8(), comment.toUtf8(), profile};
            for (int k = 0; k < pa.size(); ++k)
                patientIns.bindValue(k, pa[k]);
            const qint32 code = w.execReturningKey(patientIns);
            ++res.patients;
            for (qint32 j = 1; j <= recordings; ++j) {
                r.setContext(QStringLiteral("patient %1, recording %2").arg(i).arg(j));
                readDumpInt(r, "code");
                readDumpInt(r, "unused");
                // stampFromDayNumber sets dateOk to true first, so the flag reused from the
                // patient starts clean for each recording.
                const auto date = stampFromDayNumber(readDumpDouble(r, "recording date"), &dateOk);
                const QString recComment = readDumpString(r, "comment");
                const qint32 ref = readDumpInt(r, "reference flag");
                const QByteArray blob = readDumpBlob(r);
                if (r.failed())
                    return readFailed();
                if (!dateOk) {
                    r.fail(QStringLiteral("recording date"));
                    return readFailed();
                }
                // The recording gets the code the patient insert just returned, and the reference
                // flag becomes T or F.
                const SqlArgs ea{code, stampValue(date), recComment.toUtf8(),
                                 ref ? QStringLiteral("T") : QStringLiteral("F"), blob};
                for (int k = 0; k < ea.size(); ++k)
                    ecgIns.bindValue(k, ea[k]);
                w.execReturningKey(ecgIns);
                ++res.recordings;
            }
        }
        patientIns.finish();
        ecgIns.finish();
        w.commit();
        res.ok = true;
    } catch (const DbError &e) {
        // Any database error in the scope lands here, and the counts are zeroed to match.
        res.error = e.message();
        res.patients = res.recordings = 0;
    }
    return res;
}

} // namespace sirmon
