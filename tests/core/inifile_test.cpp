#include "core/inifile.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = testenv::freshDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}
} // namespace

TEST(IniFile, ReadsByTheFileRules)
{
    const QString path = writeFile(QStringLiteral("ekg_2.ini"),
        "; comment=1\r\n[MAIN]\r\nDate = EN \r\nName=\"Dr. Kov\xE1""cs\"\r\nx;y=2\r\n"
        "date=DE\r\nHex=$1F\r\nBad=12a\r\nflag=2\r\nNeg=-5\r\nnoequals\r\n[Main]\r\nOther=1\r\n[Other]\r\nk=v\r\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.readString(u"main", u"DATE", QString()), QStringLiteral("EN"));
    EXPECT_EQ(ini.readString(u"Main", u"Name", QString()), QStringLiteral("Dr. Kovács"));
    EXPECT_EQ(ini.readString(u"Main", u"x;y", QString()), QStringLiteral("2"));
    EXPECT_EQ(ini.readInteger(u"Main", u"Hex", 0), 31);
    EXPECT_EQ(ini.readInteger(u"Main", u"Bad", 7), 7);
    EXPECT_EQ(ini.readInteger(u"Main", u"Neg", 0), -5);
    EXPECT_TRUE(ini.readBool(u"Main", u"flag", false));
    EXPECT_TRUE(ini.readBool(u"Main", u"Bad", true));
    // The first [Main] wins; the duplicate section is not read.
    EXPECT_EQ(ini.readString(u"Main", u"Other", QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(ini.readString(u"Other", u"k", QString()), QStringLiteral("v"));
    EXPECT_EQ(ini.readString(u"Main", u"comment", QStringLiteral("d")), QStringLiteral("d"));
}

TEST(IniFile, CodePageByFileNameAndByteOrderMark)
{
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/English.ini")), CodePage::Windows1252);
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/greek.ini")), CodePage::Windows1253);
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/serb.ini")), CodePage::Windows1251);
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/magyar.ini")), CodePage::Windows1250);
    const QString path = writeFile(QStringLiteral("english.ini"), "\xEF\xBB\xBF[a]\nk=\xC5\x91\n");
    EXPECT_EQ(IniFile(path).readString(u"a", u"k", QString()), QStringLiteral("ő"));
}

TEST(IniFile, MissingFileGivesDefaults)
{
    IniFile ini(testenv::freshDir() + QStringLiteral("/none.ini"));
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readInteger(u"Main", u"Lang", 1), 1);
}
