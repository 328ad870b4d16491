// The recorder's slot lines as the two slot windows list them.
#include "core/recordercharset.h"
#include "recorder/userslots.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(SlotEntry, StatusNameAndCharacterSetPerWindow)
{
    struct Row {
        const char *line;   // as the reply parser keeps it (one character a byte)
        const char *slotWindow;
        const char *pickWindow;
    };
    const Row rows[] = {
        {"1,0x00,0,0,0,0,0,\"KOVACS\"", "1. KOVACS", "1. KOVACS"},
        {"1,0x01,0,0,0,0,0,\"NAGY\"", "1. - - - - - -", "1. NAGY"},
        {"1,0xFE,0,0,0,0,0,\"OLD\"", "1. - - - - - -", "1. - - - - - -"},
        {"1,0x0,0,0,0,0,0,\"X\"", "1. - - - - - -", "1. X"},       // "exactly 0x00"
        {"1,0x00,0,0,0,0,0,\"\"", "1. ", "1. "},
        {"1,0x00,0,0,0,0,0,\"", "1. ", "1. "},                       // shorter than 2
        {"1,0x00,0,0,0,0,0,\"KOV", "1. KOV", "1. KOV"},              // cut by the recorder's CR LF
        {"1,0x00,0,0,0,0,0", "1. ", "1. "},                           // no name field
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(slotEntry(1, QString::fromLatin1(r.line), SlotListKind::SlotWindow), QString::fromUtf8(r.slotWindow));
        EXPECT_EQ(slotEntry(1, QString::fromLatin1(r.line), SlotListKind::PickWindow), QString::fromUtf8(r.pickWindow));
    }
}

TEST(SlotEntry, NamesReadBackWhatTheRecorderWasGiven)
{
    // The Hungarian letters (the display's own codes) and the other letters
    // of Windows-1250 come back as they went in; the few whose Windows-1250
    // codes the display took for Hungarian ones (š, Š, ë) cannot.
    const QString names[] = {QStringLiteral("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"), QStringLiteral("árvíztűrő tükörfúrógép"),
                             QStringLiteral("Kovács-Kowalska Łucja Żaneta"), QStringLiteral("ÄÉÓ ŐŰ")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString field = QString::fromLatin1(toRecorderCharset(name));
        EXPECT_EQ(fromRecorderCharset(field), name);
    }
    EXPECT_EQ(slotEntry(4, QString::fromLatin1("4,0x00,0,0,0,0,0,\"\x08" "BEL\""), SlotListKind::SlotWindow),
              QStringLiteral("4. ÁBEL"));
}
