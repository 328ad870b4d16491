/*
 * Checks the safe file helpers on real files in fresh folders. readRegularFile and
 * readRegularFileHead accept only regular files within a byte limit, and LinkPolicy decides
 * whether symlinks are followed or refused. replaceFileSafely swaps a file's content without
 * writing through a link, into a FIFO or folder, or outside a given root folder, and keeps the old
 * permission bits. ReplacingFile writes in pieces, and its file replaces the old one only when
 * committed. Each test builds its fixtures with put, links and mkfifo, then checks both the
 * returned result and what is left on disk.
 */
#include "core/safefile.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sirmon;

namespace {

// ASSERT inside a void helper returns only from put, but a failed open or a short write still
// fails the calling test.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray get(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as the marker "<unreadable>", so it never equals real
    // expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Every reader below returns at once: a FIFO that nobody writes would hang an
// open() or read() that waited on it, and /dev/zero would never end.
TEST(SafeFile, ReadsOnlyBoundedRegularFiles)
{
    const QString dir = testenv::freshDir();
    put(dir + "/plain", "hello");
    // 101 bytes is one byte over the limit of 100 used by the reads below.
    put(dir + "/big", QByteArray(101, 'x'));
    ASSERT_TRUE(QFile::link(dir + "/plain", dir + "/link"));
    ASSERT_TRUE(QFile::link("/dev/zero", dir + "/zero"));
    // Nobody ever writes to this FIFO, so any reader that opened it blocking would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    struct Case
    {
        const char *name;
        LinkPolicy links;
        bool ok;
    };
    const Case cases[] = {
        {"plain", LinkPolicy::Refuse, true}, {"link", LinkPolicy::Follow, true},
        {"link", LinkPolicy::Refuse, false}, {"zero", LinkPolicy::Follow, false},
        {"fifo", LinkPolicy::Follow, false}, {"big", LinkPolicy::Follow, false},
        {"missing", LinkPolicy::Follow, false}, {".", LinkPolicy::Follow, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from "stale" shows that a refused read clears the output instead of leaving old
        // bytes in it.
        QByteArray bytes = "stale";
        QString why;
        EXPECT_EQ(readRegularFile(dir + '/' + c.name, 100, &bytes, &why, c.links), c.ok);
        EXPECT_EQ(bytes, c.ok ? QByteArray("hello") : QByteArray());
        EXPECT_EQ(why.isEmpty(), c.ok) << why.toStdString();
        // isRegularFile does not look at the size, so "big" passes it even though reading it whole
        // fails.
        EXPECT_EQ(isRegularFile(dir + '/' + c.name, c.links), c.ok || QByteArray(c.name) == "big");
    }
    QByteArray head;
    QString why;
    // readRegularFileHead takes the first 100 bytes of an oversized file instead of refusing it,
    // but it still refuses a FIFO.
    EXPECT_TRUE(readRegularFileHead(dir + "/big", 100, &head, &why));
    EXPECT_EQ(head, QByteArray(100, 'x'));
    EXPECT_FALSE(readRegularFileHead(dir + "/fifo", 100, &head, &why));
    // With the limit at 101 the same 101-byte file reads whole, so a file exactly at the limit is
    // accepted.
    EXPECT_TRUE(readRegularFile(dir + "/big", 101, &head, &why));
    EXPECT_EQ(head.size(), 101);
}

TEST(SafeFile, ReplacingNeverWritesThroughALink)
{
    const QString dir = testenv::freshDir();
    // The link's target sits in another fresh folder, so a write through the link would show up
    // there as a changed file.
    const QString victim = testenv::freshDir() + "/.profile";
    put(victim, "user's own file\n");
    ASSERT_TRUE(QFile::link(victim, dir + "/answer"));
    QString why;
    ASSERT_TRUE(replaceFileSafely(dir + "/answer", "new answer", &why)) << why.toStdString();
    EXPECT_EQ(get(victim), "user's own file\n");
    // The link itself is replaced by a regular file. The second call then replaces that plain file
    // as usual.
    EXPECT_FALSE(QFileInfo(dir + "/answer").isSymLink());
    EXPECT_EQ(get(dir + "/answer"), "new answer");
    ASSERT_TRUE(replaceFileSafely(dir + "/answer", "second", &why));
    EXPECT_EQ(get(dir + "/answer"), "second");

    // A FIFO or folder in its place is left alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir).mkdir("folder"));
    EXPECT_FALSE(replaceFileSafely(dir + "/fifo", "x", &why));
    EXPECT_FALSE(replaceFileSafely(dir + "/folder", "x", &why));
    EXPECT_TRUE(QFileInfo(dir + "/folder").isDir());
    // The refused calls leave no temporary file behind: only the three original entries remain.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"answer", "fifo", "folder"}));
}

// A replaced file keeps exactly who may read it, whatever the umask: a
// private archive stays private through its new copy.
TEST(SafeFile, ReplacingKeepsTheReplacedFilesPermissions)
{
    const QString dir = testenv::freshDir();
    // A umask of 022 would strip group and other write bits from a newly created file, so 0666
    // surviving shows the old mode is copied rather than taken from the umask.
    const mode_t savedMask = ::umask(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444), mode_t(0666)}) {
        SCOPED_TRACE(mode);
        // The file is named after its mode in octal, for example archive600, so each mode gets its
        // own file.
        const QString path = dir + QStringLiteral("/archive%1").arg(mode, 0, 8);
        put(path, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        QString why;
        ASSERT_TRUE(replaceFileSafely(path, "new", &why)) << why.toStdString();
        EXPECT_EQ(get(path), "new");
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
    ::umask(savedMask);
}

// Kept in its folder: a folder link planted on the way that leads out is
// refused and gets nothing; the folder itself reached through a link, and a
// folder beneath it, are inside.
TEST(SafeFile, ReplacingStaysInsideItsFolder)
{
    const QString root = testenv::freshDir();
    const QString outside = testenv::freshDir();
    ASSERT_TRUE(QDir(root).mkdir("reports"));
    // root+"x" is a sibling folder whose path begins with root's text. It is refused and stays
    // empty, so a check of the text prefix alone cannot pass.
    ASSERT_TRUE(QDir().mkdir(root + "x"));
    ASSERT_TRUE(QFile::link(outside, root + "/away"));
    const QString viaLink = testenv::freshDir() + "/root";
    ASSERT_TRUE(QFile::link(root, viaLink));
    struct Case
    {
        QString path;
        bool ok;
    };
    const Case cases[] = {
        {root + "/a.pdf", true},
        {root + "/reports/a.pdf", true},
        {viaLink + "/b.pdf", true},
        {root + "/away/a.pdf", false},
        {root + "x/a.pdf", false},
        {root + "/missing/a.pdf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        EXPECT_EQ(replaceFileSafely(c.path, "pdf", &why, root), c.ok) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.ok);
        // A refused path leaves no file at that path.
        EXPECT_EQ(QFileInfo::exists(c.path), c.ok);
    }
    // The link "away" leads out of root, and nothing reached the folder it points to.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(QDir(root + "x").isEmpty());
}

// Written piece by piece, the file appears only when committed; cancelled or
// dropped, the old one stays and no temporary file is left behind.
TEST(SafeFile, ReplacingFileAppearsOnlyWhenCommitted)
{
    const QString dir = testenv::freshDir();
    put(dir + "/volume", "old");
    const auto entries = [&] { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    QString why;
    {
        ReplacingFile dropped;
        ASSERT_TRUE(dropped.open(dir + "/volume", &why)) << why.toStdString();
        dropped.device().write("new");
        // Until commit, readers still see the old content.
        EXPECT_EQ(get(dir + "/volume"), "old");
    }
    // Dropping an uncommitted ReplacingFile removes its temporary file and keeps the old one.
    EXPECT_EQ(entries(), QStringList{"volume"});
    ReplacingFile f;
    ASSERT_TRUE(f.open(dir + "/volume", &why));
    f.device().write("ne");
    // After cancel the same object can be opened again, as done below.
    f.cancel();
    EXPECT_EQ(get(dir + "/volume"), "old");
    EXPECT_EQ(entries(), QStringList{"volume"});
    ASSERT_TRUE(f.open(dir + "/volume", &why));
    f.device().write("ne");
    f.device().write("w");
    // Both pieces written before commit end up in the file, with no temporary file left.
    ASSERT_TRUE(f.commit(&why)) << why.toStdString();
    EXPECT_EQ(get(dir + "/volume"), "new");
    EXPECT_EQ(entries(), QStringList{"volume"});
}
