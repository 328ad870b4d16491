/*
 * Routes a selection of the recording list to a window, and checks whether a stored recording
 * could be shown there. decideLaunch counts the selection and looks up long and exercise items in
 * the ecg table. It then refuses with a message, opens one recording alone, or hands every code to
 * the offline viewer. recordingShowProblem applies the same label-based routing to a kind.
 */
#include "mainwin/recordinglaunch.h"

#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/texttables.h"
#include "recorder/rawrecording.h"
#include "recorder/storedrecording.h"
#include "stress/stressreview.h"

#include <memory>

namespace sirmon {

namespace {

// Builds a Refuse decision in which code and codes stay empty.
LaunchDecision refuse(const QString &message)
{
    LaunchDecision d;
    d.action = LaunchDecision::Refuse;
    d.message = message;
    return d;
}

LaunchDecision missing(qint32 code)
{
    // The message ends with the code in parentheses, for example "... (42)".
    return refuse(MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')'));
}

LaunchDecision opening(LaunchDecision::Action action, qint32 code)
{
    LaunchDecision d;
    d.action = action;
    d.code = code;
    return d;
}

} // namespace

bool isLongRecordingText(const QString &itemText)
{
    // No kind is labelled "BTR": only the labels the kinds have are looked for.
    const QString tail = itemText.right(3);
    // Only the last three characters are compared, so a long label must end in " 5s" or "16s" with
    // the s in either case.
    return tail == QLatin1String(" 5s") || tail == QLatin1String("16s") || tail == QLatin1String(" 5S")
           || tail == QLatin1String("16S");
}

bool isExerciseRecordingText(const QString &itemText)
{
    return itemText.right(3) == QLatin1String("ERG");
}

LaunchDecision decideLaunch(Database &dm, const QList<ListedRecording> &items)
{
    int selected = 0;
    for (const ListedRecording &r : items)
        selected += r.selected ? 1 : 0;
    // Nothing selected gives the default decision, Nothing, with an empty message.
    if (selected == 0)
        return {};
    if (selected > 5)
        return refuse(MessageTable[MessageId::TooManyRecordsMax5]);

    QList<qint32> codes;
    for (const ListedRecording &r : items) {
        if (!r.selected)
            continue;
        codes << r.code;
        if (isLongRecordingText(r.text)) {
            // A null pc column reads as 'F', so only a stored T routes to the long window.
            QSqlQuery q = dm.openSql(QStringLiteral("select coalesce(pc,'F') pc from ecg where code=?"), {r.code});
            // Only long and exercise items are looked up, so a missing plain recording is not
            // caught here.
            if (!q.isValid())
                return missing(r.code);
            const QString pc = q.value(0).toString().trimmed();
            q.finish();
            // For example, a single long item stored with pc T opens the long window, while the
            // same item selected with another one is refused.
            if (pc == QLatin1String("T"))
                return selected == 1 ? opening(LaunchDecision::OpenLong, r.code) : refuse(MessageTable[MessageId::TooManyRecordsFor5sEcg]);
            // Not recorded here: the viewer shows it like any other.
        } else if (isExerciseRecordingText(r.text)) {
            if (dm.queryValue(QStringLiteral("select code from ecg where code=?"), {r.code}).isEmpty())
                return missing(r.code);
            // An exercise item ends the walk where it is met: alone it opens, and among others it
            // is refused whatever the later items hold.
            return selected == 1 ? opening(LaunchDecision::OpenExercise, r.code) : refuse(MessageTable[MessageId::TooManyRecordsFor5sEcg]);
        }
    }
    LaunchDecision d;
    d.action = LaunchDecision::ViewStored;
    // Only plain items and long ones not recorded here reach this point; sortedViewCodes orders
    // them for the viewer.
    d.codes = sortedViewCodes(codes);
    return d;
}

QString recordingShowProblem(qint32 kind, bool pc, const QByteArray &blob, const QString &programDir)
{
    // The label is built for the kind, and the same end-of-text tests that decideLaunch applies to
    // list items choose the check.
    QString label = QStringLiteral("  ");
    ekgTypeLabel(kind, label);
    if (isLongRecordingText(label) && pc) {
        StoredRecordingRow row;
        row.kind = kind;
        row.ekg = blob;
        // An empty blob is handed to the stored-recording check as a null column.
        row.ekgNull = blob.isEmpty();
        QString why = checkStoredRecording(row);
        RawRecording raw;
        // A raw kind is also parsed, and a failed parse that left no reason gets a generic one.
        if (why.isEmpty() && isStoredRawKind(kind) && !parseRawRecording(blob, &raw, &why) && why.isEmpty())
            why = QStringLiteral("raw recording not readable");
        return why;
    }
    if (isExerciseRecordingText(label)) {
        // The review is made only for this check and is released on return.
        const auto review = std::make_unique<StressReview>();
        const StressReview::OpenResult opened = review->open(blob, programDir, {});
        return opened.ok ? QString() : opened.error;
    }
    return storedRecordingProblem(kind, blob);
}

} // namespace sirmon
