// The setup wizard's page flow and connection test, without its window.
#include "mainwin/firstrunflow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sirmon;

namespace {

struct State
{
    int page;
    bool back, next, finish;
    bool operator==(const State &) const = default;
};

State of(const FirstRunFlow &f)
{
    return {f.page(), f.backEnabled(), f.nextEnabled(), f.finishEnabled()};
}

} // namespace

TEST(FirstRunFlow, ButtonsFollowThePages)
{
    FirstRunFlow f;
    EXPECT_EQ(of(f), (State{0, false, true, false}));
    // Forward: pages 2..6 (from 0: 1..5); "Tovább" off from the last-but-one.
    const State forward[] = {{1, true, true, false}, {2, true, true, false}, {3, true, true, false},
                             {4, true, true, false}, {5, true, false, false}};
    for (std::size_t i = 0; i < std::size(forward); ++i) {
        EXPECT_EQ(f.forward(), i == 4) << i;
        EXPECT_EQ(of(f), forward[i]) << i;
        EXPECT_EQ(f.gauge(), f.page());
    }
    f.connectionStarted();
    f.connectionResult(true);
    EXPECT_EQ(of(f), (State{6, true, false, true}));
    EXPECT_TRUE(f.okShown());
    EXPECT_FALSE(f.errorShown());
    // "Befejez" on the last page: no move, no second test.
    EXPECT_FALSE(f.forward());
    EXPECT_EQ(of(f), (State{6, true, false, true}));
    // Back to the first page: "Vissza" off there, "Tovább" on.
    f.back();
    EXPECT_EQ(of(f), (State{5, true, true, true}));
    // From page 6 forward: the last page again, without a test.
    EXPECT_FALSE(f.forward());
    EXPECT_EQ(of(f), (State{6, true, false, true}));
    for (int i = 0; i < 6; ++i)
        f.back();
    EXPECT_EQ(of(f), (State{0, false, true, true}));
    f.back();
    EXPECT_EQ(of(f), (State{0, false, true, true}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.forward(), i == 4) << i;
    f.connectionStarted();
    EXPECT_FALSE(f.okShown());
    f.connectionResult(false);
    EXPECT_EQ(of(f), (State{6, true, false, false}));
    EXPECT_TRUE(f.errorShown());
    EXPECT_FALSE(f.okShown());
}

TEST(FirstRunFlow, ConnectionTestTriesTwiceOnlyWhenNotConnected)
{
    struct Case
    {
        std::vector<bool> connectedAfter;   // the state after each attempt
        std::string steps;
        bool result;
    };
    const Case cases[] = {
        {{true}, "w100 c w200 ", true},
        {{false, false}, "w100 c w300 c w200 ", false},
        {{false, true}, "w100 c w300 c w200 ", true},
    };
    for (const Case &c : cases) {
        std::string steps;
        std::size_t attempts = 0;
        const bool result = runConnectionTestSteps({
            [&](int ms) { steps += "w" + std::to_string(ms) + " "; },
            [&] {
                ++attempts;
                steps += "c ";
            },
            [&] { return attempts > 0 && c.connectedAfter[attempts - 1]; },
        });
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(result, c.result);
    }
}
