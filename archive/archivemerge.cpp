/*
 * Imports an archive file into the database through m_store in two passes over the same inflated
 * stream. The first pass reads every record and checks that each patient's texts fit their columns
 * and that each recording can be shown, storing nothing. Only when it and the end check succeed is
 * the stream rewound for the second pass, which stores everything inside one transaction. Patients
 * are matched to existing ones or inserted, recordings are added, rewritten or kept by their
 * change stamp, and partner links are translated from archived to stored codes after every
 * recording has its new code. Failures leave m_failure and m_detail, with m_where naming the
 * record.
 */
#include "archive/archivemerge.h"

#include "archive/archiveformat.h"

#include <limits>

namespace sirmon {

bool ArchiveImporter::importFile(const QString &fileName, const QString &tempDir, const VolumeHooks &hooks)
{
    DumpFileReader file(tempDir);
    if (!file.open(fileName, hooks)) {
        m_failure = file.failureMessage();
        m_detail = file.failureDetail();
        return false;
    }
    // The records are read as the archive inflates: nothing beyond what its
    // counts need is ever inflated, and broken compressed data end the import
    // with 113. A first pass reads the whole archive without storing: one
    // refused anywhere (a record too large for its kind, an unknown kind, too
    // much inflated for its size) stores nothing and takes no codes from the
    // database's generators, which no rollback gives back.
    const auto pass = [&](bool store) {
        InflateDevice &stream = file.stream();
        // m_endCheck refers to this pass's stream, so it is cleared again before the lambda
        // returns; it lets a pass check, after the last record, that the stream ends within one
        // further block.
        m_endCheck = [&stream](QString &why) { return stream.finish(kDumpBlockSize, why); };
        const bool ok = store ? importStream(stream) : checkStream(stream);
        m_endCheck = nullptr;
        // A record refused inside damaged compressed data: the damage is what
        // to report, once the rest shows it (within the bound).
        bool damaged = !stream.inflateError().isEmpty();
        // A record error without an inflate error may still stem from damage further on, so the
        // rest is inflated; reaching the output bound does not count as damage.
        if (!ok && !damaged && !stream.ended()) {
            QString ignored;
            damaged = !stream.finish(std::numeric_limits<qint64>::max(), ignored) && !stream.inflateError().isEmpty()
                      && !stream.pastBound();
        }
        // Damage replaces whatever record error the pass set, so the caller gets DecompressFailed
        // with the inflate reason.
        if (!ok && damaged) {
            m_failure = MessageId::DecompressFailed;
            m_detail = stream.inflateError();
        }
        return ok;
    };
    if (!pass(false))
        return false;
    // The second pass must start from the stream's beginning; the first pass left it at the end.
    if (!file.rewind()) {
        m_failure = MessageId::DecompressFailed;
        m_detail = QStringLiteral("temporary file cannot be read again");
        return false;
    }
    return pass(true);
}

bool ArchiveImporter::readHead(DumpStreamReader &reader, qint32 &patients)
{
    // Clears an earlier pass's failure so the values left afterwards belong to this one.
    m_failure = MessageId::None;
    m_detail.clear();
    if (!reader.readVersion()) {
        // A stream whose version cannot be read is no archive at all, reported apart from a broken
        // record.
        m_failure = MessageId::NotAnExportFile;
        m_detail = reader.error().text();
        return false;
    }
    if (!reader.readPatientCount(patients)) {
        m_failure = MessageId::KeyConflictOrCancelled;
        m_detail = reader.error().text();
        return false;
    }
    return true;
}

QString patientColumnsProblem(const ArchivePatient &p)
{
    // The text columns of PATIENT and the characters each holds.
    const struct
    {
        const char *column;
        const QString &text;
        qsizetype size;
    } columns[] = {
        {"NAME", p.name, 100},       {"KERESZTNEV", p.firstName, 50}, {"MOTHER", p.mother, 100},
        {"SEX", p.sex, 100},         {"TAJ", p.taj, 100},             {"DOCTOR", p.doctor, 100},
        {"BECENEV", p.displayName, 100}, {"BECENEV2", p.displayName2, 100}, {"HEADER", p.header, 64},
        {"GDT_ID", p.gdtId, 100},    {"ALPHA1", p.alpha[0], 100},     {"ALPHA2", p.alpha[1], 100},
        {"ALPHA3", p.alpha[2], 100}, {"ALPHA4", p.alpha[3], 100},     {"ALPHA5", p.alpha[4], 100},
    };
    for (const auto &c : columns) {
        // The database counts characters, not the UTF-16 units of a QString.
        const qsizetype characters = c.text.toUcs4().size();
        if (characters > c.size)
            return QStringLiteral("%1 of %2 characters (the database holds %3)")
                .arg(QLatin1String(c.column))
                .arg(characters)
                .arg(c.size);
    }
    // Empty when every column fits; otherwise only the first column over its size is named.
    return {};
}

bool ArchiveImporter::patientStorable(const ArchivePatient &archived)
{
    ArchivePatient p = archived;
    // Cut to six as storePatient does, so the check sees the nickname that will be stored and
    // never refuses a longer archived one.
    p.displayName = p.displayName.left(6);
    const QString why = patientColumnsProblem(p);
    if (why.isEmpty())
        return true;
    m_failure = MessageId::KeyConflictOrCancelled;
    m_detail = why + QStringLiteral(" (") + m_where + QLatin1Char(')');
    return false;
}

bool ArchiveImporter::recordingStorable(const ArchiveRecording &r)
{
    // Without a recordingProblem callback every recording counts as showable.
    const QString why = recordingProblem ? recordingProblem(r) : QString();
    if (why.isEmpty())
        return true;
    m_failure = MessageId::KeyConflictOrCancelled;
    m_detail = QStringLiteral("recording of kind %1 that cannot be shown: %2 (%3)").arg(r.kind).arg(why, m_where);
    return false;
}

bool ArchiveImporter::checkStream(QIODevice &stream)
{
    DumpStreamReader reader(stream);
    qint32 patients = 0;
    if (!readHead(reader, patients))
        return false;
    bool ok = true;
    for (qint32 i = 1; ok && i <= patients; ++i) {
        ArchivePatient p;
        qint32 recordings = 0;
        ok = reader.readPatient(p, recordings);
        // Set after the read: a read failure is described by the reader's own context, and only
        // the storability checks use m_where.
        m_where = QStringLiteral("patient %1").arg(i);
        if (ok && !patientStorable(p))
            return false;
        for (qint32 j = 1; ok && j <= recordings; ++j) {
            ArchiveRecording rec;
            ok = reader.readRecording(rec);
            m_where = QStringLiteral("patient %1, recording %2").arg(i).arg(j);
            // The first unstorable record ends the pass at once, before any later record is read.
            if (ok && !recordingStorable(rec))
                return false;
        }
    }
    if (!ok) {
        m_failure = MessageId::KeyConflictOrCancelled;
        m_detail = reader.error().text();
        return false;
    }
    QString why;
    // The end check runs only after every counted record was read, so data continuing past the
    // last patient also refuses the archive.
    if (m_endCheck && !m_endCheck(why)) {
        m_failure = MessageId::KeyConflictOrCancelled;
        m_detail = why;
        return false;
    }
    return true;
}

bool ArchiveImporter::storeFailed(const QString &where)
{
    m_failure = MessageId::KeyConflictOrCancelled;
    m_detail = m_store.lastError() + QStringLiteral(" (") + where + QLatin1Char(')');
    return false;
}

bool ArchiveImporter::importStream(QIODevice &stream)
{
    // Per-import state is reset so a repeated call on the same importer starts clean.
    m_importedPatient = -1;
    m_latestEcg = -1;
    m_latestDate.reset();
    m_links.clear();
    m_stats = {};

    DumpStreamReader reader(stream);
    qint32 patients = 0;
    if (!readHead(reader, patients))
        return false;
    if (!m_store.begin())
        return storeFailed(QStringLiteral("start"));

    // Everything below is one transaction: a failure anywhere leaves the
    // database as it was, never half an archive with untranslated links.
    auto abandon = [&](bool readError) {
        // Only read errors set the detail here; store failures and the storability checks have
        // already set their own.
        if (readError) {
            m_failure = MessageId::KeyConflictOrCancelled;
            m_detail = reader.error().text();
        }
        // Undoes every patient and recording stored so far in this import.
        m_store.rollback();
        m_importedPatient = -1;
        m_latestEcg = -1;
        return false;
    };
    for (qint32 i = 1; i <= patients; ++i) {
        ArchivePatient p;
        qint32 recordings = 0;
        if (!reader.readPatient(p, recordings))
            return abandon(true);
        m_where = QStringLiteral("patient %1").arg(i);
        qint32 code = 0;
        // The checks run again because this pass reads every record anew from the rewound stream.
        if (!patientStorable(p) || !storePatient(p, code))
            return abandon(false);
        // The latest-recording tracking restarts for each patient.
        m_importedPatient = code;
        m_latestEcg = -1;
        m_latestDate.reset();
        for (qint32 j = 1; j <= recordings; ++j) {
            ArchiveRecording rec;
            if (!reader.readRecording(rec))
                return abandon(true);
            m_where = QStringLiteral("patient %1, recording %2").arg(i).arg(j);
            if (!recordingStorable(rec) || !importRecording(code, std::move(rec)))
                return abandon(false);
        }
        if (progress)
            progress(i, patients);
    }
    // Repeated before links and commit, so data continuing past the last record in this pass rolls
    // everything back.
    if (m_endCheck) {
        QString why;
        if (!m_endCheck(why)) {
            m_failure = MessageId::KeyConflictOrCancelled;
            m_detail = why;
            return abandon(false);
        }
    }
    m_where = QStringLiteral("partner links");
    // Links are translated last, once every recording of the archive has its stored code.
    if (!translateLinks())
        return abandon(false);
    if (!m_store.commit()) {
        storeFailed(QStringLiteral("commit"));
        return abandon(false);
    }
    return true;
}

bool ArchiveImporter::storePatient(const ArchivePatient &archived, qint32 &code)
{
    ArchivePatient p = archived;
    p.displayName = p.displayName.left(6);
    std::optional<qint32> target;
    bool byNames = false;
    // Matching order: a read-only patient only by header; otherwise by archived code when name,
    // first name and mother agree; a code held by someone else leads to a name search; a free code
    // to a TAJ search and, when that finds nothing, a name search. Example: code 17 held by
    // another person and no name match gives an insert under a new code.
    if (p.isReadOnlyPatient()) {
        if (!m_store.findPatientByHeader(p.header, target))
            return storeFailed(m_where);
    } else {
        std::optional<StoredPatientNames> names;
        if (!m_store.readPatientNames(p.code, names))
            return storeFailed(m_where);
        if (names) {
            if (names->name == p.name && names->firstName == p.firstName && names->mother == p.mother)
                target = p.code;
            else
                byNames = true;
        } else {
            // An empty TAJ is never searched, so such a patient goes straight to the name search.
            if (!p.taj.isEmpty() && !m_store.findPatientByTaj(p.taj, target))
                return storeFailed(m_where);
            byNames = !target;
        }
    }
    if (byNames && !m_store.findPatientByNames(p.name, p.firstName, p.mother, target))
        return storeFailed(m_where);
    // A match is updated in place and keeps its stored code; otherwise the insert supplies a new
    // code.
    if (target) {
        code = *target;
        if (!m_store.updatePatient(code, p))
            return storeFailed(m_where);
        ++m_stats.patientsUpdated;
    } else {
        if (!m_store.insertPatient(p, code))
            return storeFailed(m_where);
        ++m_stats.patientsAdded;
    }
    return true;
}

bool ArchiveImporter::importRecording(qint32 patientCode, ArchiveRecording rec)
{
    // Taken before the row is changed; the archived change stamp decides below whether an existing
    // row is rewritten.
    const std::optional<ArchiveStamp> change = rec.changeStamp();
    std::optional<StoredRecording> found;
    // A recording counts as the same one when patient, recording date and kind all match.
    if (!m_store.findRecording(patientCode, rec.ekgDate, rec.kind, found))
        return storeFailed(m_where);

    // Archived codes mean nothing here: the partner is set once every
    // recording has its new code, and the last change travels with the row.
    const qint32 archivedCode = rec.code;
    const qint32 archivedPartner = rec.partnerCode.value_or(0);
    rec.partnerCode.reset();
    rec.lastModified = change;

    qint32 code = 0;
    bool written = true;
    if (!found) {
        if (!m_store.insertRecording(patientCode, rec, code))
            return storeFailed(m_where);
        ++m_stats.recordingsAdded;
    } else {
        code = found->code;
        // The stored row is kept when it has a change stamp and the archive's is absent or not
        // newer; a stored row without a stamp is always rewritten. Example: a stored stamp older
        // than the archived one rewrites, equal stamps keep.
        const bool keep = found->lastModified && (!change || *found->lastModified >= *change);
        if (keep) {
            written = false;
            ++m_stats.recordingsKept;
        } else {
            if (!m_store.updateRecording(code, rec))
                return storeFailed(m_where);
            ++m_stats.recordingsRewritten;
        }
    }
    // A null date counts as the day-number origin; on equal dates the first stays.
    if (!m_latestDate || rec.ekgDate.value_or(0) > *m_latestDate) {
        m_latestEcg = code;
        m_latestDate = rec.ekgDate.value_or(0);
    }
    // A recording with archived code 0 or below can be neither a link source nor a target.
    if (archivedCode > 0)
        m_links.append({archivedCode, code, archivedPartner, written});
    return true;
}

bool ArchiveImporter::translateLinks()
{
    // Each written recording looks up its archived partner among all recordings of this import,
    // kept ones included, and takes the first match's stored code.
    for (const Link &l : std::as_const(m_links)) {
        // A kept recording keeps its own link; it only serves as a target.
        if (!l.written)
            continue;
        std::optional<qint32> partner;
        if (l.archivedPartner > 0) {
            for (const Link &t : std::as_const(m_links)) {
                if (t.archived == l.archivedPartner) {
                    partner = t.stored;
                    break;
                }
            }
        }
        // Unmatched partners stay null rather than naming an unrelated row.
        if (partner && !m_store.setPartner(l.stored, partner))
            return storeFailed(m_where);
    }
    return true;
}

} // namespace sirmon
