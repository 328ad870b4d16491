/*
 * Tests file-type registration through XDG files. SetUp points all four XDG variables at a fresh
 * folder, so desktop entries, MIME packages and mimeapps.list are written only there, and clears
 * VistaMode. registerMissingFileTypes and registerDumpFileType write those files, and
 * getFileTypeCommand reads back the program they name. desktopExecLine and desktopExecProgram
 * quote and unquote the Exec line. snapshot() captures every file's bytes and modification time,
 * so a test can show that a call wrote nothing.
 */
#include "core/filetypes.h"
#include "core/settingsglobals.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>

using namespace sirmon;

namespace {

class FileTypesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = testenv::freshDir(QStringLiteral("xdg"));
        // Each variable gets its own subfolder named after it, for example root/XDG_DATA_HOME, so
        // the user's real settings are neither read nor changed.
        for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            qputenv(v, (root + QLatin1Char('/') + QLatin1String(v)).toLocal8Bit());
        // VistaMode is reset in both SetUp and TearDown, since one test turns it on.
        VistaMode = false;
    }
    void TearDown() override { VistaMode = false; }

    // Every file below the XDG folders with its contents.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> out;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            // The modification time is appended as text to the contents, so the comparison also
            // covers when each file was last written.
            out[path] = f.readAll() + QFileInfo(path).lastModified().toString().toUtf8();
        }
        return out;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QString root;
};

TEST_F(FileTypesTest, RegisteredOnceWithTheProgramPathQuoted)
{
    const QString program = QStringLiteral("/opt/x y/Sirmon");
    // Before registration neither type names a program.
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vpd")), QString());
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vsg")), QString());

    registerMissingFileTypes(program);
    // The command read back is the bare program path, without the quotes the Exec line adds.
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vpd")), program);
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vsg")), program);
    const QString dataHome = root + QStringLiteral("/XDG_DATA_HOME");
    // The path contains a space, so the Exec line wraps it in double quotes. DUMP=%f follows for
    // vpd and DGSM=%f for vsg.
    EXPECT_TRUE(read(dataHome + QStringLiteral("/applications/vpdfile.desktop"))
                    .contains("\nExec=\"/opt/x y/Sirmon\" DUMP=%f\n"));
    EXPECT_TRUE(read(dataHome + QStringLiteral("/applications/vsgfile.desktop"))
                    .contains("\nExec=\"/opt/x y/Sirmon\" DGSM=%f\n"));
    EXPECT_TRUE(read(dataHome + QStringLiteral("/mime/packages/x-vpdfile.xml"))
                    .contains("type=\"application/x-vpdfile\""));
    const QByteArray list = read(root + QStringLiteral("/XDG_CONFIG_HOME/mimeapps.list"));
    EXPECT_TRUE(list.contains("application/x-vpdfile=vpdfile.desktop;")) << list.toStdString();
    EXPECT_TRUE(list.contains("application/x-vsgfile=vsgfile.desktop;"));

    // A second start finds both and writes nothing.
    const auto before = snapshot();
    // A different program path is passed on purpose: types that are already registered are left
    // alone, not repointed.
    registerMissingFileTypes(QStringLiteral("/elsewhere/Sirmon"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(FileTypesTest, VistaModeWritesNothing)
{
    VistaMode = true;
    // In VistaMode registration reports success, yet nothing is written and no command is found
    // afterwards.
    EXPECT_TRUE(registerDumpFileType(QStringLiteral("vpd"), QStringLiteral("/opt/Sirmon")));
    registerMissingFileTypes(QStringLiteral("/opt/Sirmon"));
    EXPECT_TRUE(snapshot().empty());
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vpd")), QString());
}

TEST_F(FileTypesTest, OtherDefaultsInMimeappsListAreKept)
{
    const QString list = root + QStringLiteral("/XDG_CONFIG_HOME/mimeapps.list");
    QDir().mkpath(QFileInfo(list).absolutePath());
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A prepared mimeapps.list holds another type's default under Default Applications and an old
    // default for vpd.
    f.write("[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
            "text/plain=b.desktop;\napplication/x-vpdfile=old.desktop;\n");
    f.close();
    ASSERT_TRUE(registerDumpFileType(QStringLiteral("vpd"), QStringLiteral("/opt/Sirmon")));
    const QByteArray text = read(list);
    EXPECT_TRUE(text.contains("[Added Associations]\ntext/plain=a.desktop;\n"));
    EXPECT_TRUE(text.contains("text/plain=b.desktop;\n"));
    // Only the vpd default is replaced. The other lines and the Added Associations section stay as
    // they were.
    EXPECT_TRUE(text.contains("application/x-vpdfile=vpdfile.desktop;\n"));
    EXPECT_FALSE(text.contains("old.desktop"));
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vpd")), QStringLiteral("/opt/Sirmon"));
}

TEST_F(FileTypesTest, MissingPiecesGiveNothing)
{
    // A missing desktop entry or a missing mimeapps.list makes getFileTypeCommand return an empty
    // string.
    ASSERT_TRUE(registerDumpFileType(QStringLiteral("vpd"), QStringLiteral("/opt/Sirmon")));
    const QString desktop = root + QStringLiteral("/XDG_DATA_HOME/applications/vpdfile.desktop");
    ASSERT_TRUE(QFile::remove(desktop));
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vpd")), QString());
    // Registers again to restore the desktop entry before removing mimeapps.list.
    ASSERT_TRUE(registerDumpFileType(QStringLiteral("vpd"), QStringLiteral("/opt/Sirmon")));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/XDG_CONFIG_HOME/mimeapps.list")));
    EXPECT_EQ(getFileTypeCommand(QStringLiteral("vpd")), QString());
}

TEST(DesktopExec, QuotingRoundTrips)
{
    const QString paths[] = {
        QStringLiteral("/opt/Sirmon"), QStringLiteral("/opt/x y/Sirmon"),
        QStringLiteral("/opt/a\"b/$HOME/`id`/c\\d/50%/Sirmon"), QStringLiteral("/opt/Kovács Ödön/Sirmon"),
    };
    for (const QString &p : paths) {
        // Paths with quotes, $, backquotes, backslashes, % and non-ASCII letters must come back
        // unchanged from desktopExecProgram.
        const QString exec = desktopExecLine(p, QStringLiteral("DUMP=%f"));
        EXPECT_TRUE(exec.startsWith(QLatin1Char('"'))) << exec.toStdString();
        EXPECT_TRUE(exec.endsWith(QStringLiteral("\" DUMP=%f"))) << exec.toStdString();
        EXPECT_EQ(desktopExecProgram(exec), p) << exec.toStdString();
    }
    // A single backslash in the path becomes four in the Exec line, as the eight backslashes in
    // the C++ literal show.
    EXPECT_EQ(desktopExecLine(QStringLiteral("/a\\b"), QStringLiteral("x")), QStringLiteral("\"/a\\\\\\\\b\" x"));
    // An unquoted Exec line yields its first word, and an unclosed quote yields nothing.
    EXPECT_EQ(desktopExecProgram(QStringLiteral("/usr/bin/foo %f")), QStringLiteral("/usr/bin/foo"));
    EXPECT_EQ(desktopExecProgram(QStringLiteral("\"/usr/bin/foo")), QString());
}

} // namespace
