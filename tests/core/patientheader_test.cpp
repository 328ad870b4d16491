/*
 * Checks the recorder's 32-byte patient header: text is mapped to the recorder's one-byte charset,
 * headers go to and from 64 hex digits, and makePatientHeader lays out its bytes. Bytes 0-1 and
 * 22-25 are zero, and bytes 2 onward hold the SecureHash digest of at most 256 bytes of hash
 * input. The last six bytes hold the display text. HeaderEntropy supplies the clock and seed: the
 * fixed helper makes headers repeatable, while HeaderEntropy::system() makes two calls differ.
 * patientHeaderMissing tells a usable stored header from an empty or non-hex one.
 */
#include "core/patientheader.h"
#include "core/recordercharset.h"
#include "core/securehash.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

using namespace sirmon;

namespace {
// Both lambdas capture by value, so the returned entropy outlives t and seed and gives the same
// time and seed on every call; two makePatientHeader calls with it give identical headers.
HeaderEntropy fixed(const QDateTime &t, qint32 seed)
{
    return {[t] { return t; }, [seed] { return seed; }};
}
} // namespace

TEST(RecorderCharset, AccentedLettersMoveToDisplayCodes)
{
    // An accented letter becomes one recorder byte and the rest of the text passes through, so the
    // output has one byte per character.
    EXPECT_EQ(toRecorderCharset(QStringLiteral("Ábel")), QByteArray("\x08" "bel"));
    const QByteArray mapped = toRecorderCharset(QStringLiteral("ÁáÉéÓóÚúÖöŐőÜüŰűÍí"));
    const QByteArray expected("\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x99\x94\x8B\x8A\x81\x9A\xFB\xEB\xCD\xED", 18);
    // Comparing the hex forms makes a failure print readable digits instead of raw control bytes.
    EXPECT_EQ(mapped.toHex(), expected.toHex());
    // A character the table does not cover becomes '?'.
    EXPECT_EQ(toRecorderCharset(QStringLiteral("Иx")), QByteArray("?x"));
}

TEST(PatientHeaderHex, RoundTripAndBadPairs)
{
    PatientHeader h{};
    // Byte i holds i*8+7 (7, 15, ... 255), which never equals i, so a pair that falls back to its
    // own index is told apart from a good one.
    for (int i = 0; i < 32; ++i)
        h[i] = quint8(i * 8 + 7);
    const QString hex = patientHeaderToHex(h);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(hex).hasMatch());
    EXPECT_EQ(hexToPatientHeader(hex), h);
    EXPECT_EQ(hexToPatientHeader(hex.toLower()), h);

    QString bad = hex;
    // Hex characters 4-5 are the pair of byte 2. Only that byte is spoiled, and it comes back as
    // its index 2 while byte 3 decodes normally.
    bad.replace(4, 2, QStringLiteral("ZZ"));
    const PatientHeader back = hexToPatientHeader(bad);
    EXPECT_EQ(back[2], 2);
    EXPECT_EQ(back[3], h[3]);
    // A short text: the missing pairs count as not hex.
    const PatientHeader shortHex = hexToPatientHeader(hex.left(61));
    // 61 characters hold 30 whole pairs (bytes 0-29) and one lone digit, so byte 29 still decodes
    // while bytes 30 and 31 fall back to their indexes.
    EXPECT_EQ(shortHex[29], h[29]);
    EXPECT_EQ(shortHex[30], 30);
    EXPECT_EQ(shortHex[31], 31);
}

TEST(PatientHeader, LayoutOfTheRecord)
{
    // The system clock and seed vary between calls, which the final inequality relies on.
    const HeaderEntropy sys = HeaderEntropy::system();
    const QString h = makePatientHeader(QStringLiteral("Kiss"), QStringLiteral("Anna"), QStringLiteral("AB"),
                                        QStringLiteral("123456789"), QStringLiteral("Dr. Orvos"), sys);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(h).hasMatch()) << h.toStdString();
    // Hex positions map to bytes: characters 0-3 are bytes 0-1, characters 44-51 are bytes 22-25,
    // and the last 12 are bytes 26-31, the display text "AB" padded with 0x20.
    EXPECT_TRUE(h.startsWith(QStringLiteral("0000")));
    EXPECT_EQ(h.mid(44, 8), QStringLiteral("00000000"));
    EXPECT_TRUE(h.endsWith(QStringLiteral("414220202020")));

    struct Case { QString display; QString tail; };
    const Case cases[] = {
        {QStringLiteral("Ábel"), QStringLiteral("0862656C2020")},
        {QStringLiteral("ABCDEFGH"), QStringLiteral("414243444546")},
        {QString(), QStringLiteral("202020202020")},
        {QStringLiteral("Őrség"), QStringLiteral("8B72730B6720")},
    };
    // The display text is cut to six recorder bytes and padded with spaces: "ABCDEFGH" keeps
    // "ABCDEF", and an empty text gives six 0x20 bytes.
    for (const Case &c : cases)
        EXPECT_EQ(makePatientHeader({}, {}, c.display, {}, {}, sys).right(12), c.tail) << c.display.toStdString();

    const QString again = makePatientHeader(QStringLiteral("Kiss"), QStringLiteral("Anna"), QStringLiteral("AB"),
                                            QStringLiteral("123456789"), QStringLiteral("Dr. Orvos"), sys);
    EXPECT_NE(h, again);
}

TEST(PatientHeader, DigestOfTheFirst256BytesWithFixedClockAndSeed)
{
    const QDateTime t(QDate(2024, 3, 9), QTime(7, 5, 3));
    struct Case { QString name, first, doctor, taj; qint32 seed; };
    const Case cases[] = {
        {QStringLiteral("Kiss"), QStringLiteral("Anna"), QStringLiteral("Dr. Oz"), QStringLiteral("123456789"), 42},
        {QString(300, QLatin1Char('n')), QStringLiteral("x"), QString(), QString(), -7},
        {QString(240, QLatin1Char('n')), QStringLiteral("é"), QString(), QString(), 123456},
    };
    // The hash input joins name, first name, doctor and TAJ (a different order from
    // makePatientHeader's arguments), then the time as yyyy-MM-dd hh:mm:ss, then the seed. It is
    // in Windows-1250, so the accented letter takes one byte.
    EXPECT_EQ(patientHeaderHashInput(QStringLiteral("Őz"), {}, {}, {}, t, 1),
              QByteArray("\xD5z2024-03-09 07:05:031"));
    for (const Case &c : cases) {
        // The long names push the input past 256 bytes. The 300-letter name alone fills the cut,
        // and with 240 letters the cut falls inside the date, so the seed is dropped.
        const QByteArray input = patientHeaderHashInput(c.name, c.first, c.doctor, c.taj, t, c.seed);
        const QString all = c.name + c.first + c.doctor + c.taj + QStringLiteral("2024-03-09 07:05:03")
                            + QString::number(c.seed);
        EXPECT_EQ(input, all.toLatin1().left(256));  // all Latin-1 except the 1250 letters below
        SecureHash sha;
        const auto digest = SecureHash::digestBytes(sha.hashBuffer(input));
        const QString header = makePatientHeader(c.name, c.first, QStringLiteral("AB"), c.taj, c.doctor,
                                                 fixed(t, c.seed));
        const PatientHeader rec = hexToPatientHeader(header);
        // The 20-byte digest fills header bytes 2 to 21.
        EXPECT_TRUE(std::equal(digest.begin(), digest.end(), rec.begin() + 2));
        EXPECT_EQ(header, makePatientHeader(c.name, c.first, QStringLiteral("AB"), c.taj, c.doctor,
                                            fixed(t, c.seed)));
    }
}

TEST(PatientHeader, MissingValues)
{
    // An empty text or one with non-hex letters counts as missing. ReadOnlyPatientHeader and even
    // a short hex text such as "00AB" do not.
    EXPECT_TRUE(patientHeaderMissing(QString()));
    EXPECT_TRUE(patientHeaderMissing(QStringLiteral("HEADERHEADERHEADER")));
    EXPECT_FALSE(patientHeaderMissing(ReadOnlyPatientHeader));
    EXPECT_FALSE(patientHeaderMissing(QStringLiteral("00AB")));
}
