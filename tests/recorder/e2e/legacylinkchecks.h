// The older family's frames on an open link, the same for every route: what
// the simulated recorder read, what came back, and the text commands after.
#pragma once
#include "core/pumpwait.h"
#include "recorder/legacyframe.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"
#include "tests/link/linkfixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace rectest {

inline void checkLegacyFramesOnTheLink(sirmon::LinkOpener &opener, sirmon::RecorderLink &link, linktest::Recsim &rec)
{
    using namespace sirmon;
    ASSERT_EQ(rec.cmd("legacy on"), "ok");
    ASSERT_TRUE(opener.connectDevice());
    ASSERT_EQ(rec.cmd("received"), "ok AT.ST");

    for (const char *chunks : {"chunks off", "chunks 1 1"}) {
        SCOPED_TRACE(chunks);
        ASSERT_EQ(rec.cmd(chunks), "ok");
        ASSERT_EQ(rec.cmd("legacy clear"), "ok");
        // User 1, as the main window selects it.
        EXPECT_TRUE(link.sendLegacyCommandWait(1000, 250, LegacyCmd::SelectUser, QByteArray(1, 2)));
        EXPECT_EQ(rec.cmd("legacy frames"), "ok 227");
        EXPECT_EQ(rec.cmd("legacy frame 0"), "ok AA55E301021A");
        EXPECT_EQ(rec.cmd("legacy image"), "ok writes=0 min=0000 max=0000 ref=B4293435 prog=00000000 low=0 bad=0");

        // Text commands are answered as before.
        opener.checkLink();
        EXPECT_NE(link.recorderStatus.connected, 0);
        EXPECT_EQ(rec.cmd("received"), "ok AT.ST");
    }
    ASSERT_EQ(rec.cmd("chunks off"), "ok");

    // Stray bytes shift the first reply: it is misread, the resend (its ring
    // emptied) is answered.
    ASSERT_EQ(rec.cmd("legacy clear"), "ok");
    ASSERT_EQ(rec.cmd("legacy extra 5"), "ok");
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(link.sendLegacyCommandWait(1000, 250, LegacyCmd::SelectUser, QByteArray(1, 2)));
    // One resend, not the whole second's wait: the frames say how many.
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(rec.cmd("legacy frames"), "ok 227*2");

    // Identify: the link is up and the users as the recorder keeps them.
    ASSERT_EQ(rec.cmd("legacy users 2 5 255 255"), "ok");
    link.linkUp = false;
    EXPECT_TRUE(link.sendLegacyCommandWait(1000, 250, LegacyCmd::Identify, {}));
    EXPECT_TRUE(link.linkUp);
    const LegacyUserState &u = link.LegacyUserState;
    EXPECT_TRUE(u.known);
    EXPECT_EQ(u.user1Mode, 2);
    EXPECT_EQ(u.user1Count, 5);
    EXPECT_EQ(u.user2Mode, 255);
    EXPECT_EQ(u.user2Count, 255);

    // Without the link no frame but 234 goes out.
    link.linkUp = false;
    ASSERT_EQ(rec.cmd("legacy clear"), "ok");
    EXPECT_FALSE(link.sendLegacyCommandWait(1000, 250, LegacyCmd::SelectUser, QByteArray(1, 2)));
    EXPECT_EQ(rec.cmd("legacy frames"), "ok ");
}

} // namespace rectest
