/*
 * Guards the program's built-in and constant text tables. Long tables are checked through short
 * SHA-256 pins over each slot's index and text, so any change in wording or position shows up as a
 * mismatch. A few texts that callers rely on are compared in full. Each test that reads the tables
 * calls resetTextTables first, because the tables are globals that language files and other tests
 * change, and the reset must bring back every replaced entry.
 */
#include "core/texttables.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// First 16 hex digits of SHA-256 over "index TAB text LF" for every index of
// [first, last], empty slots included.
template <std::size_t N>
std::string pinOf(const std::array<QString, N> &table, int first, int last)
{
    QByteArray all;
    // Each line carries its index, so moving a text to another slot changes the pin as much as
    // rewording it. An empty slot still adds a line.
    for (int i = first; i <= last; ++i)
        all += QByteArray::number(i) + '\t' + table[std::size_t(i)].toUtf8() + '\n';
    // Only the first 16 hex digits of the hash are kept as the pin.
    return QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex().left(16).toStdString();
}

} // namespace

TEST(TextTables, BuiltInTextsMatchTheirPins)
{
    // Earlier tests may have loaded a language file or changed entries.
    resetTextTables();
    EXPECT_EQ(pinOf(MessageTable, 1, 200), "559abdba897e3675");
    EXPECT_EQ(pinOf(RhythmTexts, 0, 39), "2eeddb8fb43b2c25");
    EXPECT_EQ(pinOf(DepolTexts, 0, 49), "8629c24e7b37062c");
    EXPECT_EQ(pinOf(RepolTexts, 0, 49), "bd62c09388aa98b8");
    EXPECT_EQ(pinOf(QuestionnaireTexts, 1, 96), "7badd66610b6feb9");
    EXPECT_EQ(pinOf(StopReasonTexts, 1, 12), "116c06811be52b92");
    EXPECT_EQ(pinOf(ShortMonthNames, 1, 12), "157e6a2b80ef9bb2");
    EXPECT_EQ(pinOf(LongMonthNames, 1, 12), "b1533f888d5e3b7b");
    EXPECT_EQ(pinOf(ShortDayNames, 1, 7), "acc34ef05a902ba7");
    EXPECT_EQ(pinOf(LongDayNames, 1, 7), "e7dad269c7860f30");
}

TEST(TextTables, TextsThatCallersRelyOnKeepTheirShape)
{
    resetTextTables();
    // Exact texts, including the leading space, the CR LF and the empty slots, because callers
    // rely on their shape.
    EXPECT_EQ(MessageTable[MessageId::AlreadyRunning], QStringLiteral("Vistu már fut!!!"));
    EXPECT_EQ(MessageTable[MessageId::ConfirmDeleteRecordsEnd], QStringLiteral(" adatát?"));
    EXPECT_EQ(MessageTable[MessageId::EcgTransferPatient], QStringLiteral("EKG átvitel. Páciens: "));
    EXPECT_TRUE(MessageTable[MessageId::Unused186].isEmpty());
    // Exactly two double quotes, enclosing one quoted part.
    EXPECT_EQ(MessageTable[MessageId::ConnectInfraredAndGoOnline].count(QLatin1Char('"')), 2);
    EXPECT_EQ(QuestionnaireTexts[10], QStringLiteral("\r\nFájdalom"));
    EXPECT_TRUE(QuestionnaireTexts[96].isEmpty());
    EXPECT_EQ(ShortDayNames[1], QStringLiteral("Vas"));
    EXPECT_EQ(RepolTexts[49], QStringLiteral("ORVOS ÁLTAL ELLENŐRIZVE"));
}

TEST(TextTables, ResetRestoresEveryReplacedText)
{
    resetTextTables();
    const auto messages = MessageTable;
    const auto questionnaire = QuestionnaireTexts;
    const auto longDays = LongDayNames;
    MessageTable[MessageId::AlreadyRunning] = QStringLiteral("Már fut");
    MessageTable[MessageId::Unused186] = QStringLiteral("x");
    QuestionnaireTexts[1] = QStringLiteral("x");
    QuestionnaireTexts[10].clear();
    // Other tables are changed at or near the ends of their pinned ranges.
    RhythmTexts[39] = DepolTexts[0] = RepolTexts[1] = StopReasonTexts[12] = QStringLiteral("x");
    ShortMonthNames[3] = LongMonthNames[3] = ShortDayNames[3] = QStringLiteral("x");
    // A whole table overwritten must also be restored.
    LongDayNames.fill(QStringLiteral("y"));
    resetTextTables();
    EXPECT_EQ(MessageTable, messages);
    EXPECT_EQ(QuestionnaireTexts, questionnaire);
    EXPECT_EQ(LongDayNames, longDays);
    // Tables that were not copied beforehand are compared against the same pins as the first test.
    EXPECT_EQ(pinOf(RhythmTexts, 0, 39), "2eeddb8fb43b2c25");
    EXPECT_EQ(pinOf(DepolTexts, 0, 49), "8629c24e7b37062c");
    EXPECT_EQ(pinOf(RepolTexts, 0, 49), "bd62c09388aa98b8");
    EXPECT_EQ(pinOf(StopReasonTexts, 1, 12), "116c06811be52b92");
    EXPECT_EQ(pinOf(ShortMonthNames, 1, 12), "157e6a2b80ef9bb2");
    EXPECT_EQ(pinOf(LongMonthNames, 1, 12), "b1533f888d5e3b7b");
    EXPECT_EQ(pinOf(ShortDayNames, 1, 7), "acc34ef05a902ba7");
}

TEST(TextTables, ConstantTables)
{
    EXPECT_EQ(RecordLengthNames[0], QStringLiteral("16sec"));
    EXPECT_EQ(RecordLengthNames[3], QStringLiteral("3min"));
    EXPECT_EQ(RawRecordKinds, QStringLiteral("5,25,26,29,23,24,27,28"));
    EXPECT_EQ(AnalysedRecordKinds, QStringLiteral("1,2,3,4,6,7,10,11,12,13,14,15,18,19,20,21"));
    // n visible leads have exactly n rows, each above the previous one.
    auto check = [](const auto &rows, int from, int to) {
        for (int n = from; n <= to; ++n) {
            const auto &r = rows[std::size_t(n)];
            for (int i = 0; i < int(r.size()); ++i) {
                if (i < n) {
                    EXPECT_GT(r[std::size_t(i)], 0) << n << ' ' << i;
                    if (i > 0) {
                        EXPECT_GT(r[std::size_t(i)], r[std::size_t(i - 1)]) << n << ' ' << i;
                    }
                } else {
                    EXPECT_EQ(r[std::size_t(i)], 0) << n << ' ' << i;
                }
            }
        }
    };
    check(ChannelLayoutRows, 1, 6);
    check(ErgoLayoutRows, 3, 12);
    EXPECT_EQ(ChannelLayoutRows[2], (std::array<int, 6>{4, 9}));
    EXPECT_EQ(ErgoLayoutRows[8], (std::array<int, 12>{3, 4, 5, 6, 7, 8, 9, 10}));
    // Entries need not be consecutive: row 7 of ErgoLayoutRows has 13 at index 6.
    EXPECT_EQ(ErgoLayoutRows[7][6], 13);
}

TEST(TextTables, BooleanTexts)
{
    EXPECT_EQ(boolToText(true), QStringLiteral("T"));
    EXPECT_EQ(boolToText(false), QStringLiteral("F"));
    // Case is ignored for T/F and True/False. Numbers also count: a number such as -3 reads true
    // and 0 reads false.
    for (const char *t : {"T", "t", "True", "TRUE", "tRuE", "1", "-3"})
        EXPECT_EQ(textToBool(QString::fromLatin1(t)), std::optional<bool>(true)) << t;
    for (const char *f : {"F", "f", "False", "FALSE", "fAlSe", "0"})
        EXPECT_EQ(textToBool(QString::fromLatin1(f)), std::optional<bool>(false)) << f;
    // Anything else gives no value rather than false, including empty text, a prefix such as Tr,
    // and surrounding spaces.
    for (const char *bad : {"", "Tr", "yes", " T", "True ", "x1"})
        EXPECT_EQ(textToBool(QString::fromLatin1(bad)), std::nullopt) << bad;
}
