// The current recording's measurements and statements as the viewer shows
// them: the parameter text and grid, the measurement check against the
// [Meres] limits, and the tagged statement list. No window: the viewer only
// puts the strings into its controls, and the text, spreadsheet and GDT
// exports read the same strings.
#pragma once
#include "viewer/recordingmodel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>

namespace sirmon {

// Numbers are always written with '.', whatever the locale: every reader of
// these strings expects one form.

// One lead's text line: "%4s |" + nine "%6.2f" amplitudes + three "%6.0f"
// durations, the durations being the stored integers themselves.
QString measurementRowText(const QString &name, const std::array<std::int16_t, 12> &stored);
// The same lead as grid cells: the name, nine "%7.2f", three "%7.0f".
QStringList measurementGridRow(const QString &name, const std::array<std::int16_t, 12> &stored);

// Lead rows in the order shown: I, II, III, aVR, aVL, aVF, then V1..V6 for a
// twelve-lead recording, V2 and V5 otherwise; each with its BeatLead.
struct LeadRow { QString name; BeatLead lead; };
QVector<LeadRow> measurementLeadRows(bool twelveLead);

struct ParameterText
{
    QStringList memo;                 // Memo1, one string per line
    QVector<QStringList> grid;        // StringGrid1: 9 or 13 rows of 13 cells, row 0 the heads
};

// Slot 1's measurements of `model`; `now` is the "Dátum" line's clock.
ParameterText makeParameterText(const RecordingModel &model, bool twelveLead, const QString &patientName,
                                const QDateTime &recordDate, const QDateTime &now);

// Names of the checks that fail, each followed by a blank, in the order of
// the limits; empty when all pass. limits: MeasCheckLimits (1..28 min/max).
QString measurementCheckFailures(const RecordingModel &model, const std::array<int, 29> &limits);
// The text the check shows, and whether it is the error one.
QString measurementCheckMessage(const QString &failures);

// statementList's items with their "<b>", "</b>", "<c:yellow>", "<c:red>" tags.
QStringList statementListItems(const SlotRecording &slot, int yellowAlarms, int redAlarms);

// A tagged item split into runs of one look.
struct TaggedRun
{
    QString text;
    bool bold = false;
    enum Colour { Plain, Yellow, Red } colour = Plain;
};
QVector<TaggedRun> parseTaggedItem(const QString &item);

} // namespace sirmon
