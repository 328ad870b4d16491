/*
 * Checks the conversion between Unicode text and single-byte code pages. Hungarian letters take
 * one byte each and read back unchanged, every byte value survives decoding and re-encoding in
 * each listed page, and a character a page lacks is written as '?' and reported as not encodable.
 */
#include "core/codepage.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(CodePage, HungarianLettersInWindows1250AndOem)
{
    const QString s = QStringLiteral("Árvíztűrő tükörfúrógép ŐŰ");
    const QByteArray w = encodeText(s, CodePage::Windows1250);
    // One byte per character, including the double-acute letters.
    EXPECT_EQ(w.size(), s.size());
    EXPECT_EQ(uchar(w[0]), 0xC1);
    EXPECT_EQ(decodeText(w, CodePage::Windows1250), s);
    const QByteArray oem = encodeText(QStringLiteral("áőŐ"), CodePage::Cp852);
    EXPECT_EQ(oem, QByteArray("\xA0\x8B\x8A"));
    EXPECT_EQ(decodeText(oem, CodePage::Cp852), QStringLiteral("áőŐ"));
}

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // All 256 byte values decode and re-encode to themselves in each page.
    for (CodePage cp : {CodePage::Windows1250, CodePage::Windows1251, CodePage::Windows1252,
                        CodePage::Windows1253, CodePage::Cp852})
        EXPECT_EQ(encodeText(decodeText(all, cp), cp), all);
}

TEST(CodePage, UnencodableCharactersAreReplaced)
{
    EXPECT_EQ(encodeText(QStringLiteral("aИb"), CodePage::Windows1250), QByteArray("a?b"));
    EXPECT_FALSE(encodable(QStringLiteral("Иван"), CodePage::Windows1250));
    EXPECT_TRUE(encodable(QStringLiteral("Иван"), CodePage::Windows1251));
}
