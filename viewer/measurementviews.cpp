/*
 * Builds the viewer's measurement strings from a RecordingModel. makeParameterText writes a
 * header, then one text line and one grid row per lead in the order measurementLeadRows gives,
 * formatting each stored value through hundredths or whole. measurementCheckFailures tests
 * fourteen values against min/max pairs, and measurementCheckMessage turns its result into the
 * shown text. statementListItems emits tagged lines, and parseTaggedItem splits one such line back
 * into runs of one look.
 */
#include "viewer/measurementviews.h"

#include "core/datefmt.h"
#include "core/texttables.h"

namespace sirmon {

namespace {

// value / 100 with two decimals, from the integer: exact, and never the
// locale's decimal comma.
QString hundredths(int value, int width)
{
    // The magnitude is formatted first and the sign added afterwards, so -5 gives "-0.05" rather
    // than "0.-5"; 1234 gives "12" + "." + "34".
    const int a = value < 0 ? -value : value;
    QString s = QString::number(a / 100) + QLatin1Char('.') + QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
    if (value < 0)
        s.prepend(QLatin1Char('-'));
    // rightJustified only pads, so a text wider than `width` is kept whole and widens the column.
    return s.rightJustified(width);
}

QString whole(int value, int width) { return QString::number(value).rightJustified(width); }

// Heads for grid row 0, columns 1 to 12, in the order of the stored array.
const char *const GridHeads[12] = {"  PPL", "  PMI", "  Q",  "  R1",   "  R2",   "  S",
                                   "  ST",  "  TPL", "  TMI", "  QDur", "  SDur", "  QR"};

} // namespace

// Indices 0 to 8 are hundredths shown with two decimals, and 9 to 11 are shown as plain integers.
// Without overflow, the line is 4 + 2 + 12 * 6 = 78 characters, the width of the memo's dash line.
QString measurementRowText(const QString &name, const std::array<std::int16_t, 12> &stored)
{
    QString line = name.rightJustified(4) + QStringLiteral(" |");
    for (int i = 0; i < 9; ++i)
        line += hundredths(stored[std::size_t(i)], 6);
    for (int i = 9; i < 12; ++i)
        line += whole(stored[std::size_t(i)], 6);
    return line;
}

// Same split as measurementRowText, but it gives 13 cells, and cell 0 holds the unpadded name.
QStringList measurementGridRow(const QString &name, const std::array<std::int16_t, 12> &stored)
{
    QStringList cells{name};
    for (int i = 0; i < 9; ++i)
        cells << hundredths(stored[std::size_t(i)], 7);
    for (int i = 9; i < 12; ++i)
        cells << whole(stored[std::size_t(i)], 7);
    return cells;
}

// The six limb leads come first, then all six chest leads or only V2 and V5, giving 12 or 8 rows.
QVector<LeadRow> measurementLeadRows(bool twelveLead)
{
    QVector<LeadRow> rows{{QStringLiteral("I"), BeatI},     {QStringLiteral("II"), BeatII},
                          {QStringLiteral("III"), BeatIII}, {QStringLiteral("aVR"), BeataVR},
                          {QStringLiteral("aVL"), BeataVL}, {QStringLiteral("aVF"), BeataVF}};
    if (twelveLead) {
        const BeatLead chest[6] = {BeatV1, BeatV2, BeatV3, BeatV4, BeatV5, BeatV6};
        for (int i = 0; i < 6; ++i)
            rows.append({QStringLiteral("V%1").arg(i + 1), chest[i]});
    } else {
        rows.append({QStringLiteral("V2"), BeatV2});
        rows.append({QStringLiteral("V5"), BeatV5});
    }
    return rows;
}

ParameterText makeParameterText(const RecordingModel &model, bool twelveLead, const QString &patientName,
                                const QDateTime &recordDate, const QDateTime &now)
{
    ParameterText t;
    // Three header lines, a blank line, five interval lines, a blank line, then the table head;
    // the per-lead lines are appended below.
    t.memo << MessageTable[MessageId::LabelDatePadded] + QLatin1Char(' ') + formatDateTimeStr(now)
           << MessageTable[MessageId::LabelNamePadded] + QLatin1Char(' ') + patientName
           << MessageTable[MessageId::LabelEcgDatePadded] + QLatin1Char(' ') + formatDateTimeStr(recordDate) << QString()
           << QStringLiteral("HR  : %1 p/m").arg(whole(model.heartRate, 4))
           << QStringLiteral("QRSd: %1 ms").arg(whole(model.qrsDuration, 4))
           << QStringLiteral("PQ  : %1 ms").arg(whole(model.pqInterval, 4))
           << QStringLiteral("QT  : %1 ms").arg(whole(model.qtInterval, 4))
           << QStringLiteral("QTc : %1 ms").arg(whole(model.qtcInterval, 4)) << QString()
           << QString(78, QLatin1Char('-'))
           << QStringLiteral("Lead |  PPL   PMI     Q    R1    R2     S    ST   TPL   TMI   Qdur  SDur   QR ")
           << QStringLiteral("-----+") + QString(72, QLatin1Char('-'));

    const QVector<LeadRow> rows = measurementLeadRows(twelveLead);
    // A four-lead fill after a twelve-lead one must not leave rows behind.
    t.grid = QVector<QStringList>(twelveLead ? 13 : 9, QStringList(13, QString()));
    // Cell 0 of row 0 stays empty, so the heads line up with the value columns 1 to 12.
    for (int c = 0; c < 12; ++c)
        t.grid[0][c + 1] = QString::fromLatin1(GridHeads[c]);
    for (int r = 0; r < rows.size(); ++r) {
        // leadMeasurementsRaw is indexed by the BeatLead value, not by the row position.
        const auto &stored = model.leadMeasurementsRaw[std::size_t(rows[r].lead)];
        t.memo << measurementRowText(rows[r].name, stored);
        // Row r + 1, because row 0 holds the heads; 12 rows fill a 13-row grid and 8 rows fill a
        // 9-row grid.
        t.grid[r + 1] = measurementGridRow(rows[r].name, stored);
    }
    return t;
}

// Entry 0 of limits is never read. Check i reads its minimum at 2i + 1 and its maximum at 2i + 2,
// so PQ (check 13) uses entries 27 and 28.
QString measurementCheckFailures(const RecordingModel &model, const std::array<int, 29> &limits)
{
    const auto &m = model.leadMeasurementsRaw;
    // Column 3 is R1 and column 5 is S, as in GridHeads. S is negated, so its limits apply to the
    // opposite sign of the stored value.
    auto r1 = [&](BeatLead l) { return int(m[std::size_t(l)][3]); };
    auto s = [&](BeatLead l) { return -int(m[std::size_t(l)][5]); };
    struct Check { const char *name; int value; };
    const Check checks[14] = {
        {"I_R1", r1(BeatI)},   {"II_R1", r1(BeatII)}, {"V1_R1", r1(BeatV1)}, {"V1_S", s(BeatV1)},
        {"V2_R1", r1(BeatV2)}, {"V2_S", s(BeatV2)},   {"V3_R1", r1(BeatV3)}, {"V4_S", s(BeatV4)},
        {"V5_R1", r1(BeatV5)}, {"V5_S", s(BeatV5)},   {"V6_R1", r1(BeatV6)}, {"V6_S", s(BeatV6)},
        {"QRS", model.qrsDuration}, {"PQ", model.pqInterval}};
    QString failures;
    for (int i = 0; i < 14; ++i) {
        const int min = limits[std::size_t(2 * i + 1)], max = limits[std::size_t(2 * i + 2)];
        // Both bounds are inclusive: a value equal to min or max passes.
        if (checks[i].value < min || checks[i].value > max)
            failures += QString::fromLatin1(checks[i].name) + QLatin1Char(' ');
    }
    return failures;
}

QString measurementCheckMessage(const QString &failures)
{
    // An empty failure list selects the pass text; otherwise the failure text is followed by the
    // names.
    return failures.isEmpty() ? QStringLiteral("Ez egy JO meres volt...")
                              : QStringLiteral("Ez egy ROSSZ meres volt, hibás: ") + failures;
}

QStringList statementListItems(const SlotRecording &slot, int yellowAlarms, int redAlarms)
{
    QStringList items;
    // Each group gives a bold head, one item per level 1 (plain), 2 (yellow tag) or 3 (red tag),
    // and a closing blank item; other levels add nothing. texts is indexed like levels, so it must
    // be at least as long.
    auto group = [&](MessageId head, const auto &levels, const auto &texts) {
        items << QStringLiteral("<b>") + MessageTable[head] + QStringLiteral("</b>");
        for (std::size_t k = 0; k < levels.size(); ++k) {
            switch (levels[k]) {
            case 1: items << texts[k]; break;
            case 2: items << QStringLiteral("<c:yellow>") + texts[k]; break;
            case 3: items << QStringLiteral("<c:red>") + texts[k]; break;
            default: break;
            }
        }
        items << QString();
    };
    group(MessageId::RhythmDiagnoses, slot.rhythmLevels, RhythmTexts);
    group(MessageId::DepolarisationDiagnoses, slot.depolLevels, DepolTexts);
    group(MessageId::RepolarisationDiagnoses, slot.repolLevels, RepolTexts);
    items << QStringLiteral("<b>") + MessageTable[MessageId::YellowAlarmCount] + QStringLiteral("</b>: ") + whole(yellowAlarms, 3);
    items << QStringLiteral("<b>") + MessageTable[MessageId::RedAlarmCount] + QStringLiteral("</b>:  ") + whole(redAlarms, 3);
    return items;
}

// The scan tries all four tags case-insensitively at each position. A match closes the current run
// and changes bold or colour for the text that follows. "</b>" only clears bold, and nothing
// resets the colour to Plain. For example, "<b>Head</b>" gives one bold run "Head".
QVector<TaggedRun> parseTaggedItem(const QString &item)
{
    QVector<TaggedRun> runs;
    TaggedRun cur;
    auto flush = [&] {
        if (!cur.text.isEmpty())
            runs.append(cur);
        // Only the text is cleared; bold and colour carry into the next run.
        cur.text.clear();
    };
    static const struct { const char *tag; int what; } tags[] = {
        {"<b>", 0}, {"</b>", 1}, {"<c:yellow>", 2}, {"<c:red>", 3}};
    for (qsizetype i = 0; i < item.size();) {
        bool matched = false;
        for (const auto &t : tags) {
            const QLatin1String tag(t.tag);
            // Near the end, mid returns a shorter string, so the comparison simply fails.
            if (item.mid(i, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
                continue;
            flush();
            switch (t.what) {
            case 0: cur.bold = true; break;
            case 1: cur.bold = false; break;
            case 2: cur.colour = TaggedRun::Yellow; break;
            default: cur.colour = TaggedRun::Red; break;
            }
            i += tag.size();
            matched = true;
            break;
        }
        if (!matched)
            cur.text += item[i++];
    }
    flush();
    return runs;
}

} // namespace sirmon
