// Merging an archive into the patient database: which patient an archived one
// is, which recordings are kept, added or rewritten, and how partner links are
// carried over to the new codes. The rows go through `ArchiveStore`.
#pragma once
#include "archive/archivefile.h"
#include "archive/archiveformat.h"
#include "archive/archiverecords.h"

#include <QIODevice>
#include <QList>
#include <functional>
#include <optional>

namespace sirmon {

struct StoredPatientNames
{
    QString name, firstName, mother;  // null read as empty
};

struct StoredRecording
{
    qint32 code = 0;
    std::optional<ArchiveStamp> lastModified;
};

// The database side of the import. Every call runs inside the one write
// transaction opened by begin(), which alone sees the rows added so far; a
// false return means a database failure described by lastError(). Values are
// bound as parameters, never pasted into statements.
class ArchiveStore
{
public:
    virtual ~ArchiveStore() = default;

    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    virtual QString lastError() const = 0;

    virtual bool findPatientByHeader(const QString &header, std::optional<qint32> &code) = 0;
    virtual bool readPatientNames(qint32 code, std::optional<StoredPatientNames> &names) = 0;
    virtual bool findPatientByTaj(const QString &taj, std::optional<qint32> &code) = 0;
    // First patient (lowest code) with these texts; a null column equals "".
    virtual bool findPatientByNames(const QString &name, const QString &firstName, const QString &mother,
                                    std::optional<qint32> &code) = 0;
    // Every column the archive carries (texts as given: "" stays ""), code
    // from the insert itself.
    virtual bool insertPatient(const ArchivePatient &p, qint32 &code) = 0;
    virtual bool updatePatient(qint32 code, const ArchivePatient &p) = 0;

    // The recording of this patient, date (to the millisecond) and kind.
    virtual bool findRecording(qint32 patientCode, std::optional<ArchiveStamp> ekgDate, qint32 kind,
                               std::optional<StoredRecording> &found) = 0;
    // Every carried column, LASTMOD = r.lastModified, KUTYUID = r.partnerCode
    // (null when unset); the archived codes are not stored.
    virtual bool insertRecording(qint32 patientCode, const ArchiveRecording &r, qint32 &code) = 0;
    virtual bool updateRecording(qint32 code, const ArchiveRecording &r) = 0;
    virtual bool setPartner(qint32 code, std::optional<qint32> partnerCode) = 0;
};

struct ArchiveImportStats
{
    int patientsAdded = 0, patientsUpdated = 0;
    int recordingsAdded = 0, recordingsRewritten = 0, recordingsKept = 0;
};

// Why the database would refuse the patient's columns (a text longer than its
// column holds), "" when it would take them. Checked before the first write:
// the engine's refusal comes after an insert has drawn a code that no
// rollback gives back.
QString patientColumnsProblem(const ArchivePatient &p);

// Reads a decompressed archive stream into the store, all or nothing.
class ArchiveImporter
{
public:
    explicit ArchiveImporter(ArchiveStore &store) : m_store(store) {}

    // Patients done and the archive's patient count.
    std::function<void(qint32 done, qint32 total)> progress;
    // Why a recording could not be shown by the window its kind opens in, ""
    // when it can. Asked of every recording before anything is stored: one
    // that no window could show refuses the whole archive (KeyConflictOrCancelled).
    std::function<QString(const ArchiveRecording &)> recordingProblem;

    // Joins and inflates the file (the failures of DumpFileReader::open), then
    // imports it.
    bool importFile(const QString &fileName, const QString &tempDir, const VolumeHooks &hooks);
    // False with failureMessage() NotAnExportFile or KeyConflictOrCancelled
    // (with failureDetail() saying what and where); the store is then rolled
    // back.
    bool importStream(QIODevice &stream);
    // Reads the whole stream as importStream does, storing nothing; the same
    // failures.
    bool checkStream(QIODevice &stream);

    MessageId failureMessage() const { return m_failure; }
    QString failureDetail() const { return m_detail; }
    qint32 importedPatientCode() const { return m_importedPatient; }
    qint32 latestEcgCode() const { return m_latestEcg; }
    const ArchiveImportStats &stats() const { return m_stats; }

private:
    struct Link { qint32 archived, stored, archivedPartner; bool written; };

    // The version and patient count; false with the failure set.
    bool readHead(DumpStreamReader &reader, qint32 &patients);
    bool storePatient(const ArchivePatient &p, qint32 &code);
    bool importRecording(qint32 patientCode, ArchiveRecording rec);
    bool translateLinks();
    bool storeFailed(const QString &where);
    // The checks every record passes before anything is stored; false with
    // the failure set.
    bool patientStorable(const ArchivePatient &p);
    bool recordingStorable(const ArchiveRecording &r);

    ArchiveStore &m_store;
    MessageId m_failure = MessageId::None;
    QString m_detail;
    qint32 m_importedPatient = -1;
    qint32 m_latestEcg = -1;
    std::optional<ArchiveStamp> m_latestDate;
    QList<Link> m_links;
    ArchiveImportStats m_stats;
    QString m_where;
    // Set while a file is imported: whether its data end with the records.
    std::function<bool(QString &why)> m_endCheck;
};

} // namespace sirmon
