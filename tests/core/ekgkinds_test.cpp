/*
 * Table-checks the EKG kind helpers. ekgTypeFromFlags maps a flag byte to a kind number, and
 * ekgTypeBlobSize gives either a fixed size for a kind or the default passed in. ekgTypeLabel
 * overwrites the text with a kind's label or leaves it as it is. unpackRecorderDateTime turns a
 * packed 32-bit value into a date and time, or into nothing when a field is out of range.
 */
#include "core/ekgkinds.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(EkgKinds, KindFromFlagByte)
{
    const struct { int flags; int kind; } cases[] = {
        {0x00, 6}, {0x01, 10}, {0x41, 20}, {0xC1, 21}, {0x82, 16}, {0x20, 18},
        {0x60, 19}, {0xA2, 18}, {0x0A, 8}, {0xC0, 13}, {0x03, 9}, {0x40, 7},
        {0x80, 12}, {0x81, 14}, {0x83, 17}, {0x10, 6}, {0x1E, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ekgTypeFromFlags(static_cast<std::uint8_t>(c.flags)), c.kind)
            << "flags " << c.flags;
}

TEST(EkgKinds, NoFlagByteGivesKind11Or15)
{
    // Every one of the 256 byte values gives a kind from 6 to 21, and never 11 or 15.
    for (int f = 0; f < 256; ++f) {
        const int kind = ekgTypeFromFlags(static_cast<std::uint8_t>(f));
        EXPECT_NE(kind, 11) << f;
        EXPECT_NE(kind, 15) << f;
        EXPECT_GE(kind, 6) << f;
        EXPECT_LE(kind, 21) << f;
    }
}

TEST(EkgKinds, BlobSizes)
{
    // def is the default passed in. Some kinds return it unchanged and others replace it with a
    // fixed size. 148 (128 + 20) gives the same 16384 as 20, and 128 + 9 the same 65536 as 9.
    const struct { int kind; int def; int size; } cases[] = {
        {22, 5000, 5000}, {148, 7, 16384}, {40, 7, 7}, {20, 0, 16384}, {0, 9, 9},
        {1, 8192, 8192}, {5, 3, 3}, {6, 0, 8192}, {7, 0, 12288}, {9, 0, 65536},
        {10, 0, 10240}, {17, 0, 65536}, {19, 0, 12288}, {31, 11, 11}, {127, 12, 12},
        {128 + 9, 0, 65536},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ekgTypeBlobSize(c.kind, c.def), c.size) << "kind " << c.kind;
}

TEST(EkgKinds, Labels)
{
    const struct { int kind; const char *label; } cases[] = {
        {130, " REF"}, {26, " 5S"}, {1, "x"}, {0, "x"}, {40, "x"}, {128 + 1, "x"},
        {6, " A"}, {11, " M+"}, {20, " M+"}, {21, " M+r"}, {22, " ERG"}, {23, " 16s"},
        {25, " 5s"}, {28, " 16S"}, {31, " 16S"}, {19, " 4sM"},
    };
    for (const auto &c : cases) {
        // The label is written into text. Kinds without a label, here 0, 1, 40 and 129, leave the
        // "x" in place.
        QString text = QStringLiteral("x");
        ekgTypeLabel(c.kind, text);
        EXPECT_EQ(text, QString::fromLatin1(c.label)) << "kind " << c.kind;
    }
}

TEST(EkgKinds, RecorderDateTime)
{
    const auto a = unpackRecorderDateTime(0x2D0AE78Fu);
    // The result converts to false when the packed value holds no valid date and time, as the loop
    // below checks.
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, QDateTime(QDate(2011, 4, 5), QTime(14, 30, 15)));
    const auto b = unpackRecorderDateTime(0xFF3E0000u);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, QDateTime(QDate(2063, 12, 31), QTime(0, 0, 0)));

    // Month 0, 30 February, hour 24, minute 60, second 60: garbage, not a date.
    for (std::uint32_t bad : {0u, 0x5CBC0000u, 0x2D0B8000u, 0x2D0AEF00u, 0x2D0AE03Cu})
        EXPECT_FALSE(unpackRecorderDateTime(bad)) << std::hex << bad;
}
