// Storing a recording the viewer shows unstored (just received from the
// recorder) as a new row of table ECG, without a window: which bytes and kind
// are stored, the PC and reference marks, and the one short write that reads
// the viewer's own patient and inserts the row.
#pragma once
#include "core/recordercharset.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace sirmon {

class Database;

// Kind and stored length of the block: the current family's kind comes from
// its first byte; the older family stores kind 1 (8,192 bytes), or kind 3
// (12,288 bytes) for a twelve-lead block of a recorder other than types 2 and 4.
struct StoredBlockPlan
{
    int kind = 0;
    int size = 0;
};
StoredBlockPlan planStoredBlock(bool newProtocol, std::uint8_t firstByte, bool twelveLead, int deviceType);

// Columns PC and REFERENCIA: a recording without the PC mark is a reference;
// a PC recording is one too when it was taken as such.
struct StoredMarks
{
    bool pc = false;
    bool reference = false;
};
StoredMarks storedMarksOf(bool pcFlag, bool storeAsReference);

struct ViewerStoreRequest
{
    qint32 patientCode = -1;     // the viewer's patient, not the list's current one
    QByteArray copy;             // the viewer's own copy of the block, its recorded length
    bool newProtocol = true;
    bool twelveLead = false;
    int deviceType = 0;
    bool pcFlag = false;
    bool storeAsReference = false;
    qint32 linkedRawCode = -1;   // > 0: the raw recording of the same run
    QDateTime when;              // EKGDATE and LASTMOD
};

struct ViewerStoreResult
{
    enum Outcome { Stored, NoPatient, TooShort, Failed };
    Outcome outcome = Failed;
    qint32 code = 0;             // the new row's code
    int kind = 0;
    QByteArray blob;             // what the row holds
    PatientHeader header{};      // the patient's header, read in the same transaction
    QString error;               // TooShort: what was missing; Failed: the database's text

    bool ok() const { return outcome == Stored; }
};

// One short write transaction: the patient's HEADER, then the insert; nothing
// is written when the patient row is gone, the copy is shorter than its
// kind's size, or the database refuses (rolled back, its text returned).
ViewerStoreResult storeViewedRecording(Database &db, const ViewerStoreRequest &request);

} // namespace sirmon
