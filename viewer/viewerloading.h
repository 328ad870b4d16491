// The viewer's loading protocol without a window: what the openers (recording
// list, real-time hand-over, older family, statistics) put into the slots, the
// caption and the state a viewer window then shows.
#pragma once
#include "core/messageid.h"
#include "viewer/recordingmodel.h"
#include "viewer/viewerpages.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <span>

namespace sirmon {

class Database;

inline constexpr int MaxViewedRecordings = 5;

// Patient fields the opener copies into the window.
struct ViewerPatient
{
    qint32 code = -1;          // -1: no patient
    QString name;              // family name, a blank, first name
    QDateTime birthDate;
    QString doctor;
    QString diagnosis;
};

// Everything the loading decided besides the model's slots.
struct ViewerLoad
{
    MessageId refusedMessage = MessageId::None;  // why nothing was opened
    QStringList skipped;       // message EcgDataNotFound texts of rows that were left out
    ViewerPatient patient;
    QString caption;
    QDateTime recordDate;
    std::array<qint32, RecordingSlots> ecgCodes{};   // 1..5; 0 for an unstored recording
    std::array<std::uint8_t, RecordingSlots> pcFlags{};
    qint32 referenceCode = 0;
    bool isReference = false;
    bool hasReference = false;
    bool notStored = false;
    bool storeButton = false;
    int recordCount = 0;
    bool opinionLoaded = false;
    QString opinion;
    PagePlan pages;

    bool ok() const { return refusedMessage == MessageId::None && recordCount > 0; }
};

// Codes of the stored recordings to view, newest (highest code) first.
QList<qint32> sortedViewCodes(QList<qint32> codes);

// The stored-recordings opener. More than five codes: refusedMessage
// TooManyRecordsMax5 and nothing read. Rows that are missing, of a kind that is
// no analysed recording, longer than a slot or refused by the parser are
// skipped with an EcgDataNotFound text; the others fill slots 1.. in order of
// code, highest first.
ViewerLoad loadStoredRecordings(Database &db, RecordingModel &model, const ViewerPatient &patient,
                                const QList<qint32> &codes);

// Why the viewer could not show a stored row of this kind and blob, "" when
// it can: the same refusal and parse that opening it in slot 1 runs.
QString storedRecordingProblem(int ekgType, const QByteArray &blob);

// The window's caption for recordings of a patient: "Offline ECG info: ",
// the name and the recordings' dates.
QString recordingCaption(const QString &patientName, const QStringList &dates);

// A recording just received from the recorder: slot 1 gets its own copy of
// the block. With a patient (code > 0 or a name) it is marked not stored.
ViewerLoad loadJustReceived(RecordingModel &model, std::span<const std::uint8_t> block, int kind,
                            const ViewerPatient *patient, const QDateTime &now);
// The older family's 8,192-byte download, drawn as a standard recording (kind 0).
ViewerLoad loadOlderFamilyDownload(RecordingModel &model, std::span<const std::uint8_t> block,
                                   const QDateTime &now);

// Column COMMENT of a stored recording; "" and no query for code <= 0.
QString readEcgComment(Database &db, qint32 code);
// Writes COMMENT and LASTMOD in one short write transaction; DbError on failure.
void writeEcgComment(Database &db, qint32 code, const QString &comment, const QDateTime &now);

// "EKG adat nem található! (code) reason".
QString skippedRecordingText(qint32 code, const QString &reason);

} // namespace sirmon
