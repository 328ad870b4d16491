// The real-time start's decisions from the main window, one table of cases:
// the first user slot's question, the run's reference/PC choice and how the
// analysed recording received after the run is marked in the viewer.
#include "core/dialogs.h"
#include "core/settingsglobals.h"
#include "mainwin/realtimestart.h"
#include "viewer/viewerpages.h"

#include <gtest/gtest.h>

using namespace sirmon;

namespace {
constexpr int E = 255;   // an empty user slot
}

TEST(RealtimeStart, UserSlotsDecideQuestionPcFlagAndStoreButton)
{
    struct Case
    {
        const char *name;
        RealtimeStartState state;
        int answer;
        RealtimeQuestion asked;
        bool open, typeSwitchDown, pc, asReference;
        const char *caption;
        bool storeHidden;
    };
    using Q = RealtimeQuestion;
    const Case cases[] = {
        // switch up: a PC recording, nothing asked
        {"switch up", {false, true, 11, 3, E}, 0, Q::None, true, false, true, false, "PC", false},
        {"switch up, both empty", {false, true, 11, E, E}, 0, Q::None, true, false, true, true, "PC", false},
        // current family with a used first slot: a PC recording without a question
        {"new protocol", {true, true, 11, 3, E}, 0, Q::None, true, false, true, false, "PC", false},
        // reference over an empty recorder
        {"empty recorder", {true, false, 3, E, E}, 0, Q::None, true, true, false, true, "Ref", false},
        // older family, second user empty: the family dialog
        {"family yes", {true, false, 3, 0, E}, DialogResult::Yes, Q::FamilyDialog, true, false, true, false, "PC", false},
        {"family no", {true, false, 3, 0, E}, DialogResult::No, Q::FamilyDialog, false, true, false, false, "", false},
        {"family second user", {true, false, 6, 0, E}, 5 /* second user */, Q::FamilyDialog, true, true, false, false,
         "Ref", false},
        // older family otherwise: message RecorderNotEmptyContinue
        {"not empty yes", {true, false, 3, 0, 1}, DialogResult::Yes, Q::NotEmpty, true, false, true, false, "PC", false},
        {"not empty no", {true, false, 3, 0, 1}, DialogResult::No, Q::NotEmpty, false, true, false, false, "", false},
        {"type 2 yes", {true, false, 2, 0, E}, DialogResult::Yes, Q::NotEmpty, true, false, true, false, "PC", true},
        {"type 4 PC", {false, false, 4, E, 0}, 0, Q::None, true, false, true, false, "PC", true},
        {"type 4 reference", {true, false, 4, E, E}, 0, Q::None, true, true, false, true, "Ref", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int questions = 0;
        const RealtimeStartDecision d = decideRealtimeStart(c.state, [&](RealtimeQuestion) {
            ++questions;
            return c.answer;
        });
        EXPECT_EQ(d.asked, c.asked);
        EXPECT_EQ(questions, c.asked == Q::None ? 0 : 1);
        EXPECT_EQ(d.open, c.open);
        if (!d.open)
            continue;
        EXPECT_EQ(d.typeSwitchDown, c.typeSwitchDown);
        RealtimeStartState after = c.state;
        after.typeSwitchDown = d.typeSwitchDown;
        const ReceivedSlotPlan p = planReceivedSlot(after, false, 0x41);
        EXPECT_EQ(p.pcFlag, c.pc);
        EXPECT_EQ(p.storeAsReference, c.asReference);
        EXPECT_EQ(p.storeCaption, QString::fromLatin1(c.caption));
        EXPECT_EQ(p.storeHidden, c.storeHidden);
    }
}

TEST(RealtimeStart, ReceivedBlockKindSizeAndLength)
{
    RealtimeStartState older{false, false, 3, E, E};
    EXPECT_EQ(planReceivedSlot(older, false, 0x41).kind, 1);
    EXPECT_EQ(planReceivedSlot(older, false, 0x41).size, 8192);
    EXPECT_EQ(planReceivedSlot(older, true, 0x41).size, 12288);
    // The twelve-lead flag of the older family's block follows its length.
    EXPECT_TRUE(twelveLeadOf(1, 12288));
    EXPECT_FALSE(twelveLeadOf(1, 8192));

    RealtimeStartState current{false, true, 11, 3, E};
    const ReceivedSlotPlan p = planReceivedSlot(current, false, 0x41);
    EXPECT_EQ(p.kind, 20);
    EXPECT_EQ(p.size, 16384);
    EXPECT_TRUE(twelveLeadOf(p.kind, size_t(p.size)));
    EXPECT_TRUE(isVectorKind(20));
    EXPECT_TRUE(isRawStripKind(20));
    EXPECT_FALSE(isVectorKind(6));

    EXPECT_EQ(realtimeRecordLength(0, 1), 8200);
    EXPECT_EQ(realtimeRecordLength(1, 1), 30000);
    EXPECT_EQ(realtimeRecordLength(3, 1), 90000);
    EXPECT_EQ(realtimeRecordLength(7, 1234), 1234);
}
