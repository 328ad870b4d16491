// Test main: a Qt application object exists for the whole run, and Firebird
// keeps its lock files in the process's own temporary folder.
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QtGlobal>
#ifdef SIRMON_TEST_WIDGETS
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
    TestApp app(argc, argv);
    const QByteArray tmp = testenv::processTempDir().toLocal8Bit();
    qputenv("FIREBIRD_LOCK", tmp);
    qputenv("FIREBIRD_TMP", tmp);
    return RUN_ALL_TESTS();
}
