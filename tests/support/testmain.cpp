// Test main: a Qt application object exists for the whole run, Firebird keeps its
// lock files in the process's own temporary folder, and text is laid out with the
// project's own fonts only (programs the tests start inherit that).
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QtGlobal>
#ifdef SIRMON_TEST_WIDGETS
#include "tests/support/modalwatch.h"
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FONTCONFIG_FILE", SIRMON_TEST_FONTCONFIG);
    TestApp app(argc, argv);
    const QByteArray tmp = testenv::processTempDir().toLocal8Bit();
    qputenv("FIREBIRD_LOCK", tmp);
    qputenv("FIREBIRD_TMP", tmp);
#ifdef SIRMON_TEST_WIDGETS
    // Well below CTest's limit for the slowest widget tests, well above the longest
    // measurement a test holds a window open for on a loaded machine.
    const std::unique_ptr<QObject> modalWatch = testenv::watchModalWindows(std::chrono::seconds(240));
#endif
    return RUN_ALL_TESTS();
}
