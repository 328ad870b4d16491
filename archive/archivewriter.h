// Writing an archive from the database: which patients and recordings go in,
// streamed through the stream writer and deflate into the volumes. The rows
// come from `ArchiveSource`.
#pragma once
#include "archive/archivefile.h"
#include "archive/archiverecords.h"

#include <QList>
#include <QString>
#include <optional>

namespace sirmon {

// Recording period: from <= EKGDATE < to; an unset bound does not limit.
struct ArchivePeriod
{
    std::optional<ArchiveStamp> from;
    std::optional<ArchiveStamp> to;
    // From the two date edits: from = start (or none), to = end + 1 day (or none).
    static std::optional<ArchivePeriod> fromDates(const QDate &start, const QDate &end);
};

// The database side of the export. Counts and rows are read inside one
// snapshot, so that the counts written match the rows that follow.
class ArchiveSource
{
public:
    virtual ~ArchiveSource() = default;

    virtual bool beginSnapshot() = 0;
    virtual void endSnapshot() = 0;
    virtual QString lastError() const = 0;

    virtual bool readPatient(qint32 code, std::optional<ArchivePatient> &p) = 0;
    // Codes of the patient's recordings (in the period, when given), in a
    // stable order.
    virtual bool recordingCodes(qint32 patientCode, const std::optional<ArchivePeriod> &period,
                                QList<qint32> &codes) = 0;
    virtual bool readRecording(qint32 code, std::optional<ArchiveRecording> &r) = 0;
};

struct ArchiveExportRequest
{
    enum Mode {
        Archive,     // every listed patient, optionally limited to a period
        Patients,    // the selected patients with all their recordings
        Recordings   // the selected recordings (partners included) of one patient
    } mode = Patients;
    QList<qint32> patientCodes;    // listed or selected patients; Recordings: the one patient
    QList<qint32> recordingCodes;  // Recordings mode, in list order
    std::optional<ArchivePeriod> period;  // Archive mode only
    QString target;
    qint64 capacity = 0;  // volume size, 0 for one file
    QString tempDir;
};

struct ArchiveExportResult
{
    bool ok = false;
    // TempFileCreateFailed, TempFileWriteFailed or TempFileCompressFailed for
    // the window; None when the target failed (see detail) or the user
    // cancelled at a disk request.
    MessageId message = MessageId::None;
    QString detail;
    bool cancelled = false;
    // Archive mode found no patient (with a recording in the period): no file.
    bool nothingToExport = false;
    qint32 patientsWritten = 0;
    qint32 recordingsWritten = 0;
};

// Writes the archive. A failure leaves no archive file behind.
ArchiveExportResult exportArchive(ArchiveSource &source, const ArchiveExportRequest &request,
                                  const VolumeHooks &hooks);

} // namespace sirmon
