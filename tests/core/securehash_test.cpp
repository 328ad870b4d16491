/*
 * Checks SecureHash as SHA-1. Its digests are compared with fixed expected values and with
 * QCryptographicHash at lengths around the 64-byte block and the 56-byte padding limit. Strings
 * are hashed as their Windows-1250 bytes, and every hash call reports busy and then idle through
 * the cursor hook. hashBuffer's result is read through digestHex or digestBytes, and one
 * SecureHash object serves many calls.
 */
#include "core/securehash.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QList>

using sirmon::SecureHash;

TEST(SecHash, PublishedDigests)
{
    struct Case { QByteArray input; const char *digest; };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    SecureHash h;
    for (const Case &c : cases) {
        // The QByteArray overload and the pointer-plus-length overload must give the same digest.
        // The million-byte case runs through many blocks.
        EXPECT_EQ(SecureHash::digestHex(h.hashBuffer(c.input)).toStdString(), c.digest)
            << "length " << c.input.size();
        EXPECT_EQ(SecureHash::digestHex(h.hashBuffer(c.input.constData(), qint32(c.input.size()))).toStdString(),
                  c.digest);
    }
}

TEST(SecHash, BlockBoundariesAgreeWithQt)
{
    SecureHash h;
    // 55-57 straddle the last length whose padding fits in one block; 63-65, 119-120 and 128
    // straddle block ends.
    for (int len : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        QByteArray data(len, '\0');
        for (int i = 0; i < len; ++i)
            data[i] = char((i * 37 + 11) & 0xFF);
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
        const auto bytes = SecureHash::digestBytes(h.hashBuffer(data));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes.data()), 20).toHex(), expected.toHex())
            << "length " << len;
    }
}

TEST(SecHash, StringsHashTheirWindows1250Bytes)
{
    SecureHash h;
    EXPECT_EQ(SecureHash::digestHex(h.hashString(QStringLiteral("abc"))),
              QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    const QByteArray win1250("\xC1" "rv\xED" "zt\xFB" "r\xF5", 9);  // Árvíztűrő
    // hashString must equal hashBuffer over the string's Windows-1250 encoding, one byte per
    // accented letter.
    EXPECT_EQ(h.hashString(QStringLiteral("Árvíztűrő")), h.hashBuffer(win1250));
}

TEST(SecHash, BusyCursorShownAndRestoredOnEveryCall)
{
    QList<bool> calls;
    auto old = SecureHash::setCursorHook([&](bool busy) { calls << busy; });
    SecureHash h;
    h.hashBuffer(nullptr, 0);
    h.hashBuffer(nullptr, -5);  // nothing to hash, still the empty digest
    h.hashString(QStringLiteral("x"));
    SecureHash::setCursorHook(old);
    // Each of the three calls, even with a null pointer or a negative length, brings exactly one
    // true followed by one false.
    EXPECT_EQ(calls, (QList<bool>{true, false, true, false, true, false}));
    // A negative length hashes nothing and gives the digest of empty input.
    EXPECT_EQ(SecureHash::digestHex(h.hashBuffer(nullptr, -5)),
              QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}
