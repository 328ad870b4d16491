/*
 * Scores a recording's severity from 0 to 9 using the statement levels stored in its block and
 * three weight tables, then turns the score into a list prefix and a colour. Each group reads a
 * run of level bytes at its own offset. The worst weight over all groups is capped at 9.
 */
#include "mainwin/severity.h"

#include <algorithm>

namespace sirmon {

bool kindShowsSeverity(int kind)
{
    return (kind >= 1 && kind <= 4) || kind == 6 || kind == 7 || (kind >= 10 && kind <= 15)
           || kind == 20 || kind == 21;
}

namespace {

template <std::size_t N>
int groupSeverity(QByteArrayView blob, int offset, bool reference,
                  const std::array<std::array<std::uint8_t, N>, 4> &rows)
{
    // A table row has N entries but only N-1 statements are read, because the last entry serves
    // statement 0.
    constexpr int count = int(N) - 1;
    // The recording format keeps its statements within the first 8192 bytes.
    const qsizetype usable = std::min<qsizetype>(blob.size(), 8192);
    // Reference recordings count statements from level 1, and other recordings only from level 2.
    const int minLevel = reference ? 1 : 2;
    int worst = 0;
    for (int k = 0; k < count; ++k) {
        const qsizetype at = offset + k;
        // Bytes past the block or past byte 8192 read as level 0, and any level above 3 is also
        // treated as 0.
        int level = at < usable ? std::uint8_t(blob[at]) : 0;
        if (level > 3)
            level = 0;
        if (level < minLevel)
            continue;
        // Statement 0 has no position of its own in the rows: it borrows the
        // last position of the row one level lower.
        const int weight = k == 0 ? rows[size_t(level - 1)][size_t(count)] : rows[size_t(level)][size_t(k)];
        worst = std::max(worst, weight);
    }
    return worst;
}

} // namespace

int recordingSeverity(QByteArrayView blob, bool reference, const SeverityWeights &weights)
{
    const int s = std::max({groupSeverity(blob, RhythmLevelOffset, reference, weights.rhythm),
                            groupSeverity(blob, DepolLevelOffset, reference, weights.depol),
                            groupSeverity(blob, RepolLevelOffset, reference, weights.repol)});
    // The cap keeps the prefix to a single digit even when a weight is larger.
    return std::min(s, 9);
}

QString severityPrefix(int kind, QByteArrayView blob, bool reference, const SeverityWeights &weights)
{
    // Kinds without a severity get two blanks, the same width as a digit and a blank.
    if (!kindShowsSeverity(kind))
        return QStringLiteral("  ");
    return QString(QChar(u'0' + recordingSeverity(blob, reference, weights))) + QLatin1Char(' ');
}

Rgb severityColour(QStringView itemText)
{
    if (itemText.isEmpty())
        return {};
    // Only the first character is read, so the full list text can be passed: 0 gives bright green,
    // 1-3 dark green, 4-6 amber, 7-9 red, and anything else the default.
    const char16_t c = itemText.front().unicode();
    if (c == u'0')
        return {0, 255, 0};
    if (c >= u'1' && c <= u'3')
        return {0, 128, 0};
    if (c >= u'4' && c <= u'6')
        return {224, 160, 16};
    if (c >= u'7' && c <= u'9')
        return {255, 0, 0};
    return {};
}

} // namespace sirmon
