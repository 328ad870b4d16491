// The parameter table's lead lines as a reader of the stored values writes
// them by hand: the lead's name, its nine amplitudes in mV with two decimals
// and its three durations in ms, taken from a generated recording's plan by
// the lead's place in the plan (V1..V6, I, II, III, aVR, aVL, aVF).
#pragma once
#include "tools/recgen/recordingwriter.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace testenv {

// Names and plan places of the rows: twelve-lead I..aVF, V1..V6; four-lead I..aVF, V2, V5.
inline std::vector<std::pair<QString, int>> leadRowsOf(bool twelveLead)
{
    std::vector<std::pair<QString, int>> rows{{QStringLiteral("I"), 6},   {QStringLiteral("II"), 7},
                                              {QStringLiteral("III"), 8}, {QStringLiteral("aVR"), 9},
                                              {QStringLiteral("aVL"), 10}, {QStringLiteral("aVF"), 11}};
    if (twelveLead)
        for (int v = 0; v < 6; ++v)
            rows.push_back({QStringLiteral("V%1").arg(v + 1), v});
    else
        rows.insert(rows.end(), {{QStringLiteral("V2"), 1}, {QStringLiteral("V5"), 4}});
    return rows;
}

inline QString amplitude(int hundredths, int width)
{
    const QString sign = hundredths < 0 ? QStringLiteral("-") : QString();
    const int a = hundredths < 0 ? -hundredths : hundredths;
    return (sign + QString::number(a / 100) + QLatin1Char('.') + QString::number(a % 100).rightJustified(2, QLatin1Char('0')))
        .rightJustified(width);
}

// The text line: "%4s |" then nine "%6.2f" and three "%6.0f".
inline QString leadTextLine(const QString &name, const std::array<std::int16_t, 12> &r)
{
    QString line = name.rightJustified(4) + QStringLiteral(" |");
    for (int j = 0; j < 9; ++j)
        line += amplitude(r[std::size_t(j)], 6);
    for (int j = 9; j < 12; ++j)
        line += QString::number(r[std::size_t(j)]).rightJustified(6);
    return line;
}

// The grid row: the name, nine "%7.2f" and three "%7.0f" cells.
inline QStringList leadGridRow(const QString &name, const std::array<std::int16_t, 12> &r)
{
    QStringList cells{name};
    for (int j = 0; j < 9; ++j)
        cells << amplitude(r[std::size_t(j)], 7);
    for (int j = 9; j < 12; ++j)
        cells << QString::number(r[std::size_t(j)]).rightJustified(7);
    return cells;
}

} // namespace testenv
