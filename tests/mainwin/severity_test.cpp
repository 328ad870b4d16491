/*
 * Checks the severity digit that prefixes a recording's list entry, and the colour drawn from that
 * prefix's first character. The built-in weight tables are copied into a SeverityWeights, and each
 * blob gets one level byte per statement at a group's offset. Each case runs severityPrefix, then
 * passes its result, followed by a date, to severityColour. Further tests pin which kinds carry a
 * digit, the statement-0 borrowing rule and the colour of each leading character.
 */
#include "mainwin/severity.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <vector>

using namespace sirmon;

namespace {

// The built-in [Weights] rows, levels 1..3.
const char *const kRhythm[3] = {"0325044566478999985555581253334522450000",
                                "0340066660500000006074400063340000040000",
                                "0500000000778999087086070075000000060000"};
const char *const kDepol[3] = {"05353223325454649867400498674449863333334443500000",
                               "00303222223333027625200276252440043333334443300000",
                               "04040004444444749807400498074009800000000000500000"};
const char *const kRepol[3] = {"08633863386332232231132032286232202120000000000000",
                               "05322532233234132132132132186232100010000000000000",
                               "08643864386400000000000000000000000000000000000000"};

// Copies each digit string into rows 1 to 3: character i goes to position i+1, so a row of N
// entries reads N-1 digits. kRhythm's 40 characters fill positions 1 to 40. Row 0 and position 0
// are never written here.
template <std::size_t N>
void setRows(std::array<std::array<std::uint8_t, N>, 4> &rows, const char *const digits[3])
{
    for (int level = 1; level <= 3; ++level)
        for (std::size_t pos = 1; pos < N; ++pos)
            rows[size_t(level)][pos] = std::uint8_t(digits[level - 1][pos - 1] - '0');
}

SeverityWeights builtInWeights()
{
    // The three groups are loaded from the tables above, so every case below runs against the same
    // built-in weights.
    SeverityWeights w;
    setRows(w.rhythm, kRhythm);
    setRows(w.depol, kDepol);
    setRows(w.repol, kRepol);
    return w;
}

struct Level
{
    int offset;
    int k;
    int level;
};

// Starts from 12288 zero bytes, sets byte offset+k to the level, then cuts the blob to size. A
// smaller size drops every level stored at or past it, which the 8100-byte case relies on.
QByteArray blobWith(std::vector<Level> levels, int size = 12288)
{
    QByteArray blob(12288, '\0');
    for (const Level &l : levels)
        blob[l.offset + l.k] = char(l.level);
    blob.truncate(size);
    return blob;
}

// One table row: a label for the failure output, the blob, whether the recording is a reference,
// its kind, and the expected prefix and colour.
struct Case
{
    const char *what;
    QByteArray blob;
    bool reference;
    int kind;
    const char *prefix;
    Rgb colour;
};

} // namespace

TEST(Severity, PrefixAndColourTable)
{
    const SeverityWeights w = builtInWeights();
    const Rgb lime{0, 255, 0}, dark{0, 128, 0}, red{255, 0, 0}, black{0, 0, 0};
    // One blob serves two cases that differ only in the reference flag: a reference counts a
    // level-1 statement, any other recording ignores it and gets "0 ".
    const QByteArray rhythm2L1 = blobWith({{RhythmLevelOffset, 2, 1}});
    // In the short-blob case the rhythm level at its offset+2 lies below 8100 and the
    // repolarisation one does not, so only the rhythm digit counts. Kinds 22 and 5 give two spaces
    // and black, whatever the blob holds.
    const Case cases[] = {
        {"reference counts level 1", rhythm2L1, true, 1, "3 ", dark},
        {"others ignore level 1", rhythm2L1, false, 1, "0 ", lime},
        {"depolarisation level 2", blobWith({{DepolLevelOffset, 17, 2}}), false, 6, "7 ", red},
        {"repolarisation level 3", blobWith({{RepolLevelOffset, 2, 3}}), false, 11, "8 ", red},
        {"level above 3 is absent", blobWith({{RhythmLevelOffset, 2, 4}, {DepolLevelOffset, 17, 200}}), true, 2,
         "0 ", lime},
        {"largest weight wins", blobWith({{RhythmLevelOffset, 13, 1}, {DepolLevelOffset, 5, 2}}), true, 7, "8 ",
         red},
        {"largest weight from the first group", blobWith({{RhythmLevelOffset, 6, 2}, {RepolLevelOffset, 3, 2}}),
         false, 3, "6 ", {224, 160, 16}},
        {"short blob: levels past its end ignored",
         blobWith({{RepolLevelOffset, 2, 3}, {RhythmLevelOffset, 2, 2}}, 8100), false, 1, "3 ", dark},
        {"blob shorter than the levels", QByteArray(100, '\3'), false, 1, "0 ", lime},
        {"empty blob", QByteArray(), true, 1, "0 ", lime},
        {"statement 0 at level 1 borrows the zero row", blobWith({{RhythmLevelOffset, 0, 1}}), true, 1, "0 ",
         lime},
        {"statement 0 at level 3 borrows row 2's last digit", blobWith({{DepolLevelOffset, 0, 3}}), false, 1,
         "0 ", lime},
        {"stress record: no digit", blobWith({{DepolLevelOffset, 17, 2}}), false, 22, "  ", black},
        {"long recording: no digit", blobWith({{DepolLevelOffset, 17, 2}}), false, 5, "  ", black},
    };
    for (const Case &c : cases) {
        const QString prefix = severityPrefix(c.kind, c.blob, c.reference, w);
        EXPECT_EQ(prefix, QLatin1String(c.prefix)) << c.what;
        // The date after the prefix shows that the colour depends on the leading character alone.
        const Rgb colour = severityColour(prefix + QStringLiteral("2024-05-02 10:00:00"));
        EXPECT_EQ(colour, c.colour) << c.what << ": " << colour.r << "," << colour.g << "," << colour.b;
    }
}

TEST(Severity, StatementZeroTakesTheLastDigitOfTheRowBelow)
{
    // Row 1 is rewritten so its 40th entry, 9, differs from every other digit. "9 " for statement
    // 0 at level 2 can then only come from that borrowed last digit.
    SeverityWeights w = builtInWeights();
    // RHYTM1 = 39 x "1" + "9"
    for (int pos = 1; pos <= 39; ++pos)
        w.rhythm[1][size_t(pos)] = 1;
    w.rhythm[1][40] = 9;
    EXPECT_EQ(severityPrefix(1, blobWith({{RhythmLevelOffset, 0, 2}}), false, w), QStringLiteral("9 "));
    // The same level byte at level 1 on a reference borrows the all-zero row.
    EXPECT_EQ(severityPrefix(1, blobWith({{RhythmLevelOffset, 0, 1}}), true, w), QStringLiteral("0 "));
    // Statement 39 uses position 39, never the borrowed 40th.
    EXPECT_EQ(severityPrefix(1, blobWith({{RhythmLevelOffset, 39, 1}}), true, w), QStringLiteral("1 "));
}

TEST(Severity, KindsThatCarryTheDigit)
{
    // The loop runs from -1 to 35, so kinds just outside each listed range are also checked to
    // stay false.
    for (int kind = -1; kind <= 35; ++kind) {
        const bool expected = (kind >= 1 && kind <= 4) || kind == 6 || kind == 7 || (kind >= 10 && kind <= 15)
                              || kind == 20 || kind == 21;
        EXPECT_EQ(kindShowsSeverity(kind), expected) << kind;
    }
}

TEST(Severity, ColourOfEveryLeadingCharacter)
{
    // '1' and '3' share dark green, '4' and '6' the orange, '7' and '9' red. A space, an empty
    // string or a letter give black.
    const std::pair<const char *, Rgb> cases[] = {
        {"0", {0, 255, 0}},   {"1", {0, 128, 0}},   {"3", {0, 128, 0}},      {"4", {224, 160, 16}},
        {"6", {224, 160, 16}}, {"7", {255, 0, 0}},  {"9", {255, 0, 0}},      {" ", {0, 0, 0}},
        {"", {0, 0, 0}},       {"x", {0, 0, 0}},
    };
    for (const auto &[text, colour] : cases)
        EXPECT_EQ(severityColour(QString::fromLatin1(text)), colour) << text;
}
