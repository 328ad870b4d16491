// Settings files as other editors save them: UTF-16 with its mark, lines
// ending in CR alone, and files that are no text at all.
#include "core/inifile.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QString writeFile(const QByteArray &bytes)
{
    const QString path = testenv::freshDir() + QStringLiteral("/ekg_2.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The encoder writes no byte-order mark. Cases that need one prepend it themselves.
QByteArray utf16(const QString &text, QStringConverter::Encoding e)
{
    QStringEncoder encode(e);
    return encode(text);
}

} // namespace

TEST(IniFileText, Utf16WithItsMarkIsReadAndWrittenBackAsUtf16)
{
    const QString text = QStringLiteral("[Main]\r\nFBDB=/home/orvos/vistu ő\r\nLang=3\r\n");
    struct Case
    {
        QStringConverter::Encoding encoding;
        QByteArray mark;
    };
    // Both byte orders are checked, each with its own mark.
    for (const Case &c : {Case{QStringConverter::Utf16LE, "\xFF\xFE"}, Case{QStringConverter::Utf16BE, "\xFE\xFF"}}) {
        SCOPED_TRACE(c.mark.toHex().toStdString());
        const QString path = writeFile(c.mark + utf16(text, c.encoding));
        IniFile ini(path);
        EXPECT_FALSE(ini.readFailed());
        EXPECT_EQ(ini.readString(u"Main", u"FBDB", QString()), QStringLiteral("/home/orvos/vistu ő"));
        EXPECT_EQ(ini.readInteger(u"Main", u"Lang", 0), 3);
        ASSERT_TRUE(ini.writeString(u"Main", u"Lang", QStringLiteral("4")));
        ASSERT_TRUE(ini.writeString(u"Orvos", u"Nev", QStringLiteral("Dr. Űr")));
        const QString expected =
            QStringLiteral("[Main]\r\nFBDB=/home/orvos/vistu ő\r\nLang=4\r\n\r\n[Orvos]\r\nNev=Dr. Űr\r\n");
        // The written file keeps its mark and byte order. The whole expected text is encoded the
        // same way and compared.
        EXPECT_EQ(testenv::fileBytes(path), c.mark + utf16(expected, c.encoding));
    }
}

TEST(IniFileText, LinesEndingInCrAloneAreLinesAndStaySo)
{
    // A CR alone ends a line, the last one included.
    const QString path = writeFile("[Main]\rFBDB=/data/vistu\rLang=3\r[Scale]\rBgColor=5\r");
    IniFile ini(path);
    EXPECT_EQ(ini.readString(u"Main", u"FBDB", QString()), QStringLiteral("/data/vistu"));
    EXPECT_EQ(ini.readInteger(u"Main", u"Lang", 0), 3);
    EXPECT_EQ(ini.readInteger(u"Scale", u"BgColor", 0), 5);
    ASSERT_TRUE(ini.writeString(u"Main", u"Date", QStringLiteral("HU")));
    // The new key goes after the last key of [Main]. It ends in CR alone, like its neighbours.
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[Main]\rFBDB=/data/vistu\rLang=3\rDate=HU\r[Scale]\rBgColor=5\r"));
}

TEST(IniFileText, FileThatIsNoTextIsNeitherReadNorWritten)
{
    const QByteArray cases[] = {
        // UTF-16 without its mark, either byte order.
        utf16(QStringLiteral("[Main]\r\nLang=3\r\n"), QStringConverter::Utf16LE),
        utf16(QStringLiteral("[Main]\r\nLang=3\r\n"), QStringConverter::Utf16BE),
        // A picture saved under the settings file's name.
        QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20),
    };
    // UTF-16 without a mark and binary data both count as unreadable. Reads give defaults, writes
    // are refused, and the bytes stay.
    for (const QByteArray &before : cases) {
        SCOPED_TRACE(before.toHex().toStdString());
        const QString path = writeFile(before);
        IniFile ini(path);
        EXPECT_TRUE(ini.readFailed());
        EXPECT_EQ(ini.readInteger(u"Main", u"Lang", 1), 1);
        EXPECT_FALSE(ini.writeString(u"Main", u"Lang", QStringLiteral("2")));
        EXPECT_EQ(testenv::fileBytes(path), before);
    }
}

TEST(IniFileText, DecimalIntegersBeyond32BitsGiveTheDefault)
{
    const QString path = writeFile("[Main]\r\nA=4294967295\r\nB=2147483648\r\nC=-2147483649\r\nD=2147483647\r\n"
                                   "E=-2147483648\r\nF=$FFFFFFFF\r\nG=$100000000\r\n");
    const IniFile ini(path);
    // Decimal values outside the signed 32-bit range give the default: 2147483648 and -2147483649
    // fail, while 2147483647 and -2147483648 pass.
    EXPECT_EQ(ini.readInteger(u"Main", u"A", 7), 7);
    EXPECT_EQ(ini.readInteger(u"Main", u"B", 7), 7);
    EXPECT_EQ(ini.readInteger(u"Main", u"C", 7), 7);
    EXPECT_EQ(ini.readInteger(u"Main", u"D", 7), 2147483647);
    EXPECT_EQ(ini.readInteger(u"Main", u"E", 7), -2147483647 - 1);
    // A hex value of up to eight digits is taken as a 32-bit pattern. $FFFFFFFF reads as -1, but
    // nine digits give the default.
    EXPECT_EQ(ini.readInteger(u"Main", u"F", 7), -1);   // the 32-bit pattern
    EXPECT_EQ(ini.readInteger(u"Main", u"G", 7), 7);
    // An out-of-range value is no integer to readBool either, so each call returns its own
    // default.
    EXPECT_TRUE(ini.readBool(u"Main", u"A", true));
    EXPECT_FALSE(ini.readBool(u"Main", u"A", false));
}
