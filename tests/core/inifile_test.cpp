/*
 * Tests the settings-file reader and writer on real files in temporary folders. The reading tests
 * cover case-insensitive section and key names, trimmed and unquoted values, decimal and $-hex
 * integers, and the first of duplicate sections and keys. A write replaces only the lines it
 * changes and keeps comments, junk, line ends and encoding. Writes go to disk at once unless
 * wrapped in beginBatch and commitBatch. A write re-reads the file first, so keys written
 * meanwhile by another object survive. Read-only, unreadable and failing files keep their bytes,
 * and a writable file in a read-only folder is rewritten in place.
 */
#include "core/inifile.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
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

// Returns 0 when stat fails. The inode tells a rewrite in place from a new file renamed over the
// old one.
ino_t inodeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

TEST(IniFile, ReadsByTheFileRules)
{
    const QString path = writeFile(QStringLiteral("ekg_2.ini"),
        "; comment=1\r\n[MAIN]\r\nDate = EN \r\nName=\"Dr. Kov\xE1""cs\"\r\nx;y=2\r\n"
        "date=DE\r\nHex=$1F\r\nBad=12a\r\nflag=2\r\nNeg=-5\r\nnoequals\r\n[Main]\r\nOther=1\r\n[Other]\r\nk=v\r\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.exists());
    // Section and key match regardless of case, and the spaces around the value are dropped. Of
    // the two Date keys, the first is used.
    EXPECT_EQ(ini.readString(u"main", u"DATE", QString()), QStringLiteral("EN"));
    // The surrounding double quotes are removed from the value.
    EXPECT_EQ(ini.readString(u"Main", u"Name", QString()), QStringLiteral("Dr. Kovács"));
    // A semicolon inside a line is part of the key. Only a line starting with ';' is a comment.
    EXPECT_EQ(ini.readString(u"Main", u"x;y", QString()), QStringLiteral("2"));
    // A leading $ marks hexadecimal, so $1F reads as 31.
    EXPECT_EQ(ini.readInteger(u"Main", u"Hex", 0), 31);
    // Trailing letters make the whole value invalid, so the default 7 comes back rather than 12.
    EXPECT_EQ(ini.readInteger(u"Main", u"Bad", 7), 7);
    EXPECT_EQ(ini.readInteger(u"Main", u"Neg", 0), -5);
    // Any nonzero integer counts as true, as flag=2 shows.
    EXPECT_TRUE(ini.readBool(u"Main", u"flag", false));
    // A value that is no integer gives readBool its default.
    EXPECT_TRUE(ini.readBool(u"Main", u"Bad", true));
    // The first [Main] wins; the duplicate section is not read.
    EXPECT_EQ(ini.readString(u"Main", u"Other", QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(ini.readString(u"Other", u"k", QString()), QStringLiteral("v"));
    // "; comment=1" is a comment line before any section, so no key named comment exists.
    EXPECT_EQ(ini.readString(u"Main", u"comment", QStringLiteral("d")), QStringLiteral("d"));
}

TEST(IniFile, CodePageByFileNameAndByteOrderMark)
{
    // The file name decides the code page, and the name is matched regardless of case.
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/English.ini")), CodePage::Windows1252);
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/greek.ini")), CodePage::Windows1253);
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/serb.ini")), CodePage::Windows1251);
    EXPECT_EQ(codePageForFile(QStringLiteral("/x/magyar.ini")), CodePage::Windows1250);
    // A UTF-8 byte-order mark overrides the code page the name english.ini would choose, so the
    // value decodes as UTF-8.
    const QString path = writeFile(QStringLiteral("english.ini"), "\xEF\xBB\xBF[a]\nk=\xC5\x91\n");
    EXPECT_EQ(IniFile(path).readString(u"a", u"k", QString()), QStringLiteral("ő"));
}

TEST(IniFile, MissingFileGivesDefaults)
{
    // A missing file is no error for reading. exists() is false, and every read returns its
    // default.
    IniFile ini(testenv::freshDir() + QStringLiteral("/none.ini"));
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readInteger(u"Main", u"Lang", 1), 1);
}

namespace {
} // namespace

TEST(IniFileWrite, ChangesOnlyTheLinesWritten)
{
    // Comments, junk, duplicates, an unterminated header and a last line
    // without a line end all stay byte for byte.
    const QByteArray before =
        "; Vistu\r\n[MAIN]\r\n  GdtDir = c:\\old \r\nLang=1\r\n\r\n; programs\r\n"
        "[ErgoPrg1]\r\nname=x\r\nbroken line\r\n[half\r\n\x01\x02\xFF=\r\n[main]\r\nLang=9\r\n"
        "[Orvos]\r\nNev=Dr. Kov\xE1" "cs";
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), before);
    IniFile ini(path);
    // The key is matched in lower case. Its line keeps its indentation and key spelling but is
    // rewritten as key=value, losing the spaces around '='.
    ASSERT_TRUE(ini.writeString(u"Main", u"gdtdir", QStringLiteral("c:\\vistu\\ujdb")));
    // A new key goes after the last key of the first matching section, before the blank line
    // ending it. The later [main] stays untouched.
    ASSERT_TRUE(ini.writeInteger(u"main", u"New", 5));
    // [Orvos] is the last section, and its last line has no line end. One is added before the new
    // key, which is written in the file's single-byte code page.
    ASSERT_TRUE(ini.writeString(u"orvos", u"Cim", QStringLiteral("Pécs, Ő utca")));
    // A missing section is appended after one blank line, using the file's CR LF line ends.
    ASSERT_TRUE(ini.writeBool(u"Comment", u"N", true));
    // Only the key's own line goes. The junk lines after it stay.
    ASSERT_TRUE(ini.deleteKey(u"ErgoPrg1", u"NAME"));
    // Deleting a key that is not there still reports success.
    ASSERT_TRUE(ini.deleteKey(u"ErgoPrg1", u"absent"));
    const QByteArray after =
        "; Vistu\r\n[MAIN]\r\n  GdtDir=c:\\vistu\\ujdb\r\nLang=1\r\nNew=5\r\n\r\n; programs\r\n"
        "[ErgoPrg1]\r\nbroken line\r\n[half\r\n\x01\x02\xFF=\r\n[main]\r\nLang=9\r\n"
        "[Orvos]\r\nNev=Dr. Kov\xE1" "cs\r\nCim=P\xE9" "cs, \xD5 utca\r\n\r\n[Comment]\r\nN=1\r\n";
    EXPECT_EQ(testenv::fileBytes(path), after);
    IniFile again(path);
    EXPECT_EQ(again.readString(u"Main", u"GDTDir", QString()), QStringLiteral("c:\\vistu\\ujdb"));
    EXPECT_EQ(again.readString(u"Orvos", u"Cim", QString()), QStringLiteral("Pécs, Ő utca"));
    // The object that wrote sees its own new key without being reopened.
    EXPECT_EQ(ini.readInteger(u"Main", u"New", 0), 5);
}

TEST(IniFileWrite, KeepsLineEndsAndEncoding)
{
    struct Case { const char *name; QByteArray before, after; };
    const Case cases[] = {
        {"lf.ini", "[a]\nk=1\n", "[a]\nk=\xF5\nj=2\n"},
        {"mixed.ini", "[a]\r\nk=1\nx=y\r\n", "[a]\r\nk=\xF5\nx=y\r\nj=2\r\n"},
        {"bom.ini", "\xEF\xBB\xBF[a]\r\nk=1\r\n", "\xEF\xBB\xBF[a]\r\nk=\xC5\x91\r\nj=2\r\n"},
        {"none.ini", "", "[a]\r\nk=\xF5\r\nj=2\r\n"},
    };
    for (const Case &c : cases) {
        const QString dir = testenv::freshDir();
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        if (!c.before.isEmpty()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(c.before);
        }
        IniFile ini(path);
        // Inside a batch, writes only change the object's copy. commitBatch writes them to disk in
        // one go, creating the file if needed.
        ini.beginBatch();
        ini.writeString(u"a", u"k", QStringLiteral("ő"));
        ini.writeInteger(u"a", u"j", 2);
        EXPECT_EQ(QFile::exists(path), !c.before.isEmpty()) << c.name; // nothing until commit
        ASSERT_TRUE(ini.commitBatch()) << c.name;
        EXPECT_EQ(testenv::fileBytes(path), c.after) << c.name;
    }
}

TEST(IniFileWrite, ValuesAreRawAndOnOneLine)
{
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), "");
    IniFile ini(path);
    // The value is written as given, with its quotes and surrounding spaces, and no quoting is
    // added.
    ini.writeString(u"Main", u"PDFDir", QStringLiteral("  \"c:\\a b\\\"  "));
    // Each CR and each LF becomes one space, so CR LF gives two spaces. A value can never start a
    // new line or a section header.
    ini.writeString(u"Main", u"Cim", QStringLiteral("line1\r\nline2\n[Main]"));
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[Main]\r\nPDFDir=  \"c:\\a b\\\"  \r\nCim=line1  line2 [Main]\r\n"));
    // Reading trims the value and strips its quotes, so what comes back differs from what was
    // written.
    EXPECT_EQ(IniFile(path).readString(u"Main", u"PDFDir", QString()), QStringLiteral("c:\\a b\\"));
}

TEST(IniFileWrite, RereadsSoOthersKeysStay)
{
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), "[Main]\r\nA=1\r\n");
    IniFile mine(path);
    IniFile other(path);
    // other adds [Real] after mine has read the file. mine's write reads the file again first, so
    // Top=10 survives.
    ASSERT_TRUE(other.writeString(u"Real", u"Top", QStringLiteral("10")));
    ASSERT_TRUE(mine.writeString(u"Main", u"A", QStringLiteral("2")));
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[Main]\r\nA=2\r\n\r\n[Real]\r\nTop=10\r\n"));
    EXPECT_EQ(mine.readInteger(u"Real", u"Top", 0), 10);
}

TEST(IniFileWrite, ReadOnlyFileIsNeverReplaced)
{
    const QByteArray before = "[Main]\r\nA=1\r\n";
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), before);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    IniFile ini(path);
    EXPECT_FALSE(ini.writeString(u"Main", u"A", QStringLiteral("2")));
    EXPECT_FALSE(ini.writeError().isEmpty());
    EXPECT_EQ(testenv::fileBytes(path), before);
    EXPECT_EQ(QFileInfo(path).permissions() & QFile::WriteOwner, 0);
}

TEST(IniFileWrite, WritableFileInReadOnlyFolderIsWrittenInPlace)
{
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), "[Main]\r\nA=1\r\n");
    const QString dir = QFileInfo(path).absolutePath();
    const ino_t inode = inodeOf(path);
    // The folder refuses new files, so no new file can be created beside the settings file. The
    // file itself stays writable.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    bool ok = false;
    QString error;
    {
        testenv::PermissionBitsApply asAnyUser;
        ASSERT_TRUE(asAnyUser.ok());
        QFile probe(dir + QStringLiteral("/new.ini"));
        EXPECT_FALSE(probe.open(QIODevice::WriteOnly)) << "the folder must take no new file";
        IniFile ini(path);
        ok = ini.writeString(u"Main", u"A", QStringLiteral("2"));
        error = ini.writeError();
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[Main]\r\nA=2\r\n"));
    // The same inode means the file was rewritten in place. The listing includes hidden files, so
    // any leftover temporary file would show.
    EXPECT_EQ(inodeOf(path), inode) << "written in place, not replaced";
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ekg_2.ini")});
}

TEST(IniFileWrite, FailureMidwayLeavesThePreviousFileWhole)
{
    const QByteArray before = "[Main]\r\nA=1\r\nB=2\r\n";
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), before);
    // The fault hook is static and set for all IniFile objects. Returning true makes the write
    // fail. The longer value means the file's previous bytes could not simply survive a partial
    // in-place write.
    IniFile::setWriteFaultForTests([](const QString &) { return true; });
    IniFile ini(path);
    const bool ok = ini.writeString(u"Main", u"A", QStringLiteral("a much longer value than before"));
    // The hook is cleared before any check can stop the test, so later tests write normally.
    IniFile::setWriteFaultForTests({});
    EXPECT_FALSE(ok);
    EXPECT_EQ(testenv::fileBytes(path), before);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("ekg_2.ini")});
}

TEST(IniFileWrite, UnreadableFileIsNotReplaced)
{
    const QByteArray before = "[Main]\r\nA=1\r\n";
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), before);
    // A write-only file cannot be read. readFailed is set, and a write is refused too, so the keys
    // that could not be read stay on disk.
    QFile::setPermissions(path, QFile::WriteOwner);
    {
        testenv::PermissionBitsApply asAnyUser;
        ASSERT_TRUE(asAnyUser.ok());
        QFile probe(path);
        EXPECT_FALSE(probe.open(QIODevice::ReadOnly)) << "the file must be unreadable";
        IniFile ini(path);
        EXPECT_TRUE(ini.readFailed());
        EXPECT_FALSE(ini.errorString().isEmpty());
        EXPECT_FALSE(ini.writeString(u"Main", u"B", QStringLiteral("2")));
        EXPECT_FALSE(ini.writeError().isEmpty());
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(testenv::fileBytes(path), before);
}

TEST(IniFileWrite, NothingToChangeTouchesNothing)
{
    const QString dir = testenv::freshDir();
    IniFile missing(dir + QStringLiteral("/ekg_2.ini"));
    // Deleting from a missing file succeeds without creating it.
    EXPECT_TRUE(missing.deleteKey(u"Main", u"AdvDB"));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/ekg_2.ini")));

    const QString path = writeFile(QStringLiteral("ekg_2.ini"), "[Main]\r\nA=1\r\n");
    QFile::setPermissions(path, QFile::ReadOwner);
    IniFile ini(path);
    // The file is read-only. Writing the value already present matches case-insensitively and
    // succeeds without writing. A different value fails.
    EXPECT_TRUE(ini.writeString(u"main", u"a", QStringLiteral("1")));
    EXPECT_FALSE(ini.writeString(u"main", u"a", QStringLiteral("2")));
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[Main]\r\nA=1\r\n"));
}

TEST(IniFileWrite, EraseSectionRemovesItsKeysAndKeepsItsNeighbours)
{
    struct Case { const char *name; const char *section; QByteArray before, after; };
    // Erasing removes a section's header, keys and the comments among them. A comment just before
    // the next header stays with that section. Between neighbours one blank line is kept. An
    // erased last section takes its leading blank line with it. Every duplicate goes, and an
    // absent section is success with no change.
    const Case cases[] = {
        {"middle, with a comment among its keys and one leading into the next",
         "ergoprg2",
         "[Main]\r\nErgoPrgNum=2\r\n\r\n[ErgoPrg2]\r\nName=B\r\n; old\r\nBP=0\r\n; next\r\n[ErgoPrg3]\r\nName=C\r\n",
         "[Main]\r\nErgoPrgNum=2\r\n\r\n; next\r\n[ErgoPrg3]\r\nName=C\r\n"},
        {"blank-separated: one blank line stays between its neighbours",
         "ErgoPrg2",
         "[ErgoPrg1]\r\nName=A\r\n\r\n[ErgoPrg2]\r\nName=B\r\n\r\n[ErgoPrg3]\r\nName=C\r\n",
         "[ErgoPrg1]\r\nName=A\r\n\r\n[ErgoPrg3]\r\nName=C\r\n"},
        {"last, without a final line end",
         "ErgoPrg3",
         "[Main]\n\n[ErgoPrg3]\nName=C",
         "[Main]\n"},
        {"every duplicate, so no later one shows through",
         "X",
         "[X]\r\na=1\r\n[Y]\r\nb=2\r\n[x]\r\na=3\r\n",
         "[Y]\r\nb=2\r\n"},
        {"absent: nothing changes",
         "Z",
         "[Main]\r\nA=1\r\n",
         "[Main]\r\nA=1\r\n"},
    };
    for (const Case &c : cases) {
        const QString path = writeFile(QStringLiteral("ekg_2.ini"), c.before);
        IniFile ini(path);
        ASSERT_TRUE(ini.eraseSection(QString::fromLatin1(c.section))) << c.name;
        EXPECT_EQ(testenv::fileBytes(path), c.after) << c.name;
        EXPECT_FALSE(ini.sectionExists(QString::fromLatin1(c.section))) << c.name;
        // A freshly opened object no longer finds the section either.
        EXPECT_FALSE(IniFile(path).sectionExists(QString::fromLatin1(c.section))) << c.name;
    }
}

TEST(IniFileWrite, EraseSectionInABatchAndOnAReadOnlyFile)
{
    // Copy the last section into another and erase it, in one replacement.
    const QString path = writeFile(QStringLiteral("ekg_2.ini"), "[A]\r\nk=1\r\n[B]\r\nk=2\r\n");
    IniFile ini(path);
    ini.beginBatch();
    // The read inside the batch sees B's value before the erase is committed.
    ini.writeString(u"A", u"k", ini.readString(u"B", u"k", QString()));
    ini.eraseSection(u"B");
    // Nothing reaches the disk before commitBatch.
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[A]\r\nk=1\r\n[B]\r\nk=2\r\n"));
    ASSERT_TRUE(ini.commitBatch());
    EXPECT_EQ(testenv::fileBytes(path), QByteArray("[A]\r\nk=2\r\n"));

    const QByteArray before = "[A]\r\nk=1\r\n";
    const QString ro = writeFile(QStringLiteral("ekg_2.ini"), before);
    QFile::setPermissions(ro, QFile::ReadOwner);
    IniFile locked(ro);
    // Erasing on a read-only file fails and leaves its bytes unchanged.
    EXPECT_FALSE(locked.eraseSection(u"A"));
    EXPECT_EQ(testenv::fileBytes(ro), before);
}
