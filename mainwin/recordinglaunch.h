// Opening the recordings selected in the recording list: which window a
// selection goes to, decided without a window, and the one interface through
// which the main window opens it.
#pragma once
#include "viewer/viewerloading.h"

#include <QList>
#include <QString>

namespace sirmon {

class Database;

// Where selected recordings are opened. The main window's own launcher opens
// the offline viewer; the GDT exchange and tests observe launches here.
class RecordingLauncher
{
public:
    virtual ~RecordingLauncher() = default;
    // Stored recordings (codes highest first) into a new offline viewer.
    virtual void viewStored(const ViewerPatient &patient, const QList<qint32> &codes) = 0;
    // A long real-time recording stored by this computer.
    virtual void openLongRecording(qint32 code, bool modal) = 0;
    // A stress-test record.
    virtual void openExerciseRecording(qint32 code) = 0;
};

// One item of the recording list as the walk sees it.
struct ListedRecording
{
    qint32 code = 0;
    QString text;
    bool selected = false;
};

struct LaunchDecision
{
    enum Action { Nothing, Refuse, ViewStored, OpenLong, OpenExercise };
    Action action = Nothing;
    QString message;        // Refuse: the error to show
    qint32 code = 0;        // OpenLong, OpenExercise
    QList<qint32> codes;    // ViewStored: highest first
};

// Labels that the list's item text ends with.
bool isLongRecordingText(const QString &itemText);
bool isExerciseRecordingText(const QString &itemText);

// Walks the selected items in list order. More than five selected: message
// TooManyRecordsMax5. A long recording stored by this computer, or a stress
// record, opens alone (message TooManyRecordsFor5sEcg beside others); a missing
// row stops the walk with message EcgDataNotFound and the code. Everything else goes to the viewer. Throws DbError.
LaunchDecision decideLaunch(Database &dm, const QList<ListedRecording> &items);

// Why the window that a recording of this kind opens in (routed as
// decideLaunch routes its list item) could not show it, "" when it can: a long
// or raw recording made here by the real-time window's loader, a stress record
// by the review (a side file looked for in `programDir`), any other by the
// offline viewer. Each runs the same checks and parse as when it opens.
QString recordingShowProblem(qint32 kind, bool pc, const QByteArray &blob, const QString &programDir);

} // namespace sirmon
