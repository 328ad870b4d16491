/*
 * Checks when a parsed recording shows its questionnaire page and which answer lines it reports,
 * and how the memo text is built from those answers. The model's loadAndParse fills
 * questionnaireShown and questionnaireAnswers from the block. questionnaireMemoLines then turns
 * answer numbers into a header, a complaints heading and one text per answer.
 */
#include "core/datefmt.h"
#include "core/globals.h"
#include "core/texttables.h"
#include "viewer/questionnairememo.h"
#include "viewer/recordingmodel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sirmon;

TEST(Questionnaire, ShownByFlagOnCurrentKindsOnly)
{
    std::vector<std::uint8_t> b(8192, 0);
    b[0] = 0x10;
    b[4001] = 0;
    b[4011] = 1;
    b[4020] = 1;
    b[4096 - 1] = 1;   // line 95, the last
    b[4096] = 1;       // beat area, not line 96
    auto m = std::make_unique<RecordingModel>();
    ASSERT_TRUE(m->loadAndParse(1, b, 6, false, true).ok());
    EXPECT_TRUE(m->questionnaireShown);
    EXPECT_EQ(m->questionnaireAnswers, (std::vector<int>{11, 20, 95}));

    // Read as kind 1, the same bytes show no page and list no answers; setting byte 4001 then
    // shows it.
    ASSERT_TRUE(m->loadAndParse(1, b, 1, false, true).ok());
    EXPECT_FALSE(m->questionnaireShown);
    EXPECT_TRUE(m->questionnaireAnswers.empty());

    b[4001] = 1;
    ASSERT_TRUE(m->loadAndParse(1, b, 1, false, true).ok());
    EXPECT_TRUE(m->questionnaireShown);

    // The reference slot, parsed without measurements, leaves slot 1's page alone.
    b[4001] = 0;
    b[0] = 0;
    ASSERT_TRUE(m->loadAndParse(0, b, 6, false, false).ok());
    EXPECT_TRUE(m->questionnaireShown);
}

TEST(Questionnaire, MemoLines)
{
    resetTextTables();
    const QDateTime now(QDate(2024, 3, 9), QTime(8, 7, 6));
    const QDateTime recorded(QDate(2011, 4, 5), QTime(14, 30, 15));
    const QStringList lines =
        questionnaireMemoLines({11, 20}, QStringLiteral("Kovács Éva"), recorded, now);
    const QStringList expected = {
        MessageTable[MessageId::LabelDatePadded] + QStringLiteral(" ") + formatDateTime(DateTimeFormatStr, now),
        MessageTable[MessageId::LabelNamePadded] + QStringLiteral(" Kovács Éva"),
        MessageTable[MessageId::LabelEcgDatePadded] + QStringLiteral(" ") + formatDateTime(DateTimeFormatStr, recorded),
        QString(),
        MessageTable[MessageId::LabelComplaints],
        QString(),
        QuestionnaireTexts[11],
        QuestionnaireTexts[20],
    };
    EXPECT_EQ(lines, expected);
    // The two stamps must format differently, or a memo that swapped them would still pass.
    EXPECT_NE(formatDateTime(DateTimeFormatStr, now), formatDateTime(DateTimeFormatStr, recorded));

    // Out-of-range lines from a damaged block add nothing.
    EXPECT_EQ(questionnaireMemoLines({0, 1, 96}, QString(), recorded, now).size(), 6);
}
