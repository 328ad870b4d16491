// File dialogs start in the configured folder or the user's home, never in
// the working directory the program was started from.
#include "core/dialogstart.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(dialogStart, ConfiguredFolderOrHomeNeverTheWorkingDirectory)
{
    QTemporaryDir configured;
    QTemporaryDir working;
    ASSERT_TRUE(configured.isValid() && working.isValid());
    const QString before = QDir::currentPath();
    // The working directory is moved to a temporary folder, so any fallback to it would show up as
    // a start path below working.path().
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const QString home = QDir::homePath();
    struct Case { QString wanted, start; };
    // Blank or whitespace input gives home. A bare or relative file name keeps only its file name
    // under home, dropping "./sub". An existing folder is kept without its trailing slash, and a
    // file in an existing folder is kept whole. A missing folder falls back to home, keeping the
    // file name if there is one.
    const Case cases[] = {
        {QString(), home},
        {QStringLiteral("  "), home},
        {QStringLiteral("export.dat"), home + QStringLiteral("/export.dat")},
        {QStringLiteral("./sub/lelet.pdf"), home + QStringLiteral("/lelet.pdf")},
        {configured.path(), configured.path()},
        {configured.path() + QStringLiteral("/"), configured.path()},
        {configured.filePath(QStringLiteral("uj.vpd")), configured.filePath(QStringLiteral("uj.vpd"))},
        {QStringLiteral("/nincs/ilyen/mappa/uj.vpd"), home + QStringLiteral("/uj.vpd")},
        {QStringLiteral("/nincs/ilyen/mappa/"), home},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted.toStdString());
        const QString start = dialogStart(c.wanted);
        EXPECT_EQ(start, c.start);
        EXPECT_FALSE(start.startsWith(working.path()));
    }
    // Restores the working directory for the tests that follow.
    QDir::setCurrent(before);
}
