/*
 * Builds an archive in three stages: plan the patients and recording codes inside one snapshot,
 * stream the rows through the dump writer and deflate into a temporary file, then pass that file
 * to writeDumpVolumes. Every failure returns through one helper with ok false.
 */
#include "archive/archivewriter.h"

#include "archive/archiveformat.h"

#include <QFileInfo>
#include <QTemporaryFile>

namespace sirmon {

std::optional<ArchivePeriod> ArchivePeriod::fromDates(const QDate &start, const QDate &end)
{
    if (!start.isValid() && !end.isValid())
        return std::nullopt;
    // With an end date D, to is the midnight that starts D+1, so a recording late on D still
    // satisfies EKGDATE < to.
    ArchivePeriod p;
    if (start.isValid())
        p.from = stampFromDateTime(QDateTime(start, QTime(0, 0), Qt::UTC));
    // No end date means no upper bound, not a day far in the future.
    if (end.isValid())
        p.to = stampFromDateTime(QDateTime(end.addDays(1), QTime(0, 0), Qt::UTC));
    return p;
}

namespace {

struct PlannedPatient
{
    ArchivePatient patient;
    QList<qint32> recordings;
};

} // namespace

ArchiveExportResult exportArchive(ArchiveSource &source, const ArchiveExportRequest &req, const VolumeHooks &hooks)
{
    ArchiveExportResult res;
    // Returns a copy of res, so the counts reached before the failure stay in it.
    auto failed = [&](MessageId message, const QString &detail) {
        res.ok = false;
        res.message = message;
        res.detail = detail;
        return res;
    };

    // The compressed data waits in a private temporary file until it is
    // whole; only then are the volumes written.
    QTemporaryFile compressed(req.tempDir + QStringLiteral("/sirmon-export-XXXXXX"));
    // Checking the directory before open() makes an empty or missing tempDir a
    // TempFileCreateFailed; the temporary file is removed when it leaves scope.
    if (req.tempDir.isEmpty() || !QFileInfo(req.tempDir).isDir() || !compressed.open())
        return failed(MessageId::TempFileCreateFailed, req.tempDir);

    if (!source.beginSnapshot())
        return failed(MessageId::TempFileWriteFailed, source.lastError());
    // Ends the snapshot on every return after a successful begin.
    struct SnapshotEnd { ArchiveSource &s; ~SnapshotEnd() { s.endSnapshot(); } } snapshotEnd{source};

    // Plan first from the one snapshot: a patient or recording that is gone
    // ends the export instead of leaving the counts too high.
    QList<PlannedPatient> plan;
    for (qint32 code : req.patientCodes) {
        std::optional<ArchivePatient> p;
        if (!source.readPatient(code, p))
            return failed(MessageId::TempFileWriteFailed, source.lastError());
        if (!p)
            return failed(MessageId::TempFileWriteFailed, QStringLiteral("patient %1 no longer exists").arg(code));
        PlannedPatient pp{*p, {}};
        // Recordings mode takes the requested codes for the first listed patient only and then
        // stops; Patients mode gets all recordings, because its period is forced empty.
        if (req.mode == ArchiveExportRequest::Recordings) {
            pp.recordings = req.recordingCodes;
        } else {
            const auto period = req.mode == ArchiveExportRequest::Archive ? req.period : std::nullopt;
            if (!source.recordingCodes(code, period, pp.recordings))
                return failed(MessageId::TempFileWriteFailed, source.lastError());
            // Only a period drops a patient without recordings; otherwise that patient is still
            // written.
            if (period && pp.recordings.isEmpty())
                continue;
        }
        plan.append(std::move(pp));
        if (req.mode == ArchiveExportRequest::Recordings)
            break;
    }

    // Other modes write an archive even when the plan is empty.
    if (req.mode == ArchiveExportRequest::Archive && plan.isEmpty()) {
        res.nothingToExport = true;
        return failed(MessageId::None, QString());
    }

    {
        // The block ends the writer and the deflater before the temporary file is measured.
        DeflateDevice deflater(compressed);
        DumpStreamWriter writer(deflater);
        // Counts come before their rows, which is why the plan came first: each count must equal
        // what follows it.
        if (!writer.writeHeader(qint32(plan.size())))
            return failed(MessageId::TempFileWriteFailed, compressed.errorString());
        for (const PlannedPatient &pp : std::as_const(plan)) {
            if (!writer.writePatient(pp.patient, qint32(pp.recordings.size())))
                return failed(MessageId::TempFileWriteFailed, compressed.errorString());
            for (qint32 code : pp.recordings) {
                std::optional<ArchiveRecording> r;
                if (!source.readRecording(code, r))
                    return failed(MessageId::TempFileWriteFailed, source.lastError());
                if (!r)
                    return failed(MessageId::TempFileWriteFailed, QStringLiteral("recording %1 no longer exists").arg(code));
                if (!writer.writeRecording(*r))
                    return failed(MessageId::TempFileWriteFailed, compressed.errorString());
                ++res.recordingsWritten;
            }
            ++res.patientsWritten;
        }
        if (!deflater.finish())
            return failed(MessageId::TempFileCompressFailed, compressed.errorString());
    }
    const qint64 n = compressed.size();
    // The compressed size must be positive and fit a qint32, and seek(0) rewinds the file for
    // writeDumpVolumes.
    if (!compressed.flush() || !compressed.seek(0) || n <= 0 || n > std::numeric_limits<qint32>::max())
        return failed(MessageId::TempFileCompressFailed, compressed.errorString());

    const VolumeWriteResult vr = writeDumpVolumes(compressed, n, req.target, req.capacity, hooks);
    // A cancel and a target failure both report message None; only cancelled and detail tell them
    // apart.
    if (vr.outcome == VolumeWriteResult::Cancelled) {
        res.cancelled = true;
        return failed(MessageId::None, QString());
    }
    if (vr.outcome == VolumeWriteResult::TargetFailed)
        return failed(MessageId::None, vr.error);
    res.ok = true;
    return res;
}

} // namespace sirmon
