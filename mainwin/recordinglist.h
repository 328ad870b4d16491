// The recordings of one patient as the recording list shows them, newest first.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace sirmon {

class Database;
struct SeverityWeights;

struct RecordingListRow
{
    qint32 code = 0;
    QDateTime ekgDate;
    QString referencia;     // "T" or "F"
    QString pc;             // "T" or "F"
    int ekgType = 1;        // empty or not a number counts as kind 1
    QByteArray ekgHead;     // the first 8192 bytes of the recording (statement levels)
};

// Bytes of a recording that the list keeps: the statement levels end before this.
inline constexpr int RecordingHeadBytes = 8192;

QList<RecordingListRow> loadRecordingList(Database &dm, qint32 patientCode);

// Date-time in DateTimeFormatStr followed by the kind's label.
QString recordingItemText(const RecordingListRow &row);

// The list item as shown: severity digit and blank (or two blanks), then the
// date-time and the kind's label.
QString recordingListText(const RecordingListRow &row, const SeverityWeights &weights);

// The [Weights] settings as the severity reads them.
SeverityWeights currentSeverityWeights();

// Column EKGTYPE of one recording; a missing row, null or not a number counts 1.
int storedRecordingKind(Database &dm, qint32 code);

} // namespace sirmon
