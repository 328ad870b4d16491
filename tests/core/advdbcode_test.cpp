// The administrator code: only the code whose salted hash the settings hold
// opens the page; no entry, or a damaged one, refuses every code.
#include "core/advdbcode.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(AdvancedCode, OnlyTheStoredCodeMatches)
{
    const QString code = QStringLiteral("ABCDEFGHIJKLMNOP");
    // Written out by hand: salt "s1", SHA-256 of "s1" + the code.
    const QString entry = QStringLiteral("s1:")
                          + QString::fromLatin1(QCryptographicHash::hash("s1ABCDEFGHIJKLMNOP",
                                                                        QCryptographicHash::Sha256).toHex());
    // The entry is the salt, a colon and the lowercase hex SHA-256 of the salt followed by the
    // code.
    EXPECT_EQ(makeAdvancedCodeEntry(code, QStringLiteral("s1")), entry);
    struct Case
    {
        QString entry, code;
        bool match;
    };
    // Surrounding whitespace in the typed code is ignored, but letter case and length must match
    // exactly. A missing entry, an entry with no colon, an empty salt, a shortened hash or a
    // different salt refuses even the right code.
    const Case cases[] = {
        {entry, code, true},
        {entry, QStringLiteral("  ABCDEFGHIJKLMNOP \t"), true},
        {entry, QStringLiteral("ABCDEFGHIJKLMNOQ"), false},
        {entry, QStringLiteral("abcdefghijklmnop"), false},
        {entry, QStringLiteral("ABCDEFGHIJKLMNO"), false},
        {entry, QStringLiteral("ABCDEFGHIJKLMNOPQ"), false},
        {QString(), code, false},
        {QString(), QString(), false},
        {QStringLiteral("s1"), code, false},
        {QStringLiteral(":") + entry.mid(3), code, false},
        {entry.left(entry.size() - 2), code, false},
        {QStringLiteral("s2:") + entry.mid(3), code, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(advancedCodeMatches(c.entry, c.code), c.match) << c.entry.toStdString() << " / " << c.code.toStdString();
}

TEST(AdvancedCode, FreshSaltsDiffer)
{
    // A fresh salt is 32 characters long and two calls give different salts. The entry does not
    // hold the code in clear, yet it still matches that code.
    const QString a = newAdvancedCodeSalt(), b = newAdvancedCodeSalt();
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
    const QString entry = makeAdvancedCodeEntry(QStringLiteral("0123456789abcdef"), a);
    EXPECT_FALSE(entry.contains(QStringLiteral("0123456789abcdef")));
    EXPECT_TRUE(advancedCodeMatches(entry, QStringLiteral("0123456789abcdef")));
}
