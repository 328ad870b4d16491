// The real main window on a fresh test database: its own program folder and
// settings file, dialogs recorded and answered from a script, closing the
// window counted (and only done when a test asks for it).
#pragma once
#include "tests/support/patientfixture.h"
#include "tests/support/programdir.h"

#include "core/datefmt.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "mainwin/ui/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <deque>

class TestMainWindow : public sirmon::MainWindow
{
public:
    using MainWindow::MainWindow;
    int closeRequests = 0;
    bool closeForReal = false;
    void closeMainWindow() override
    {
        ++closeRequests;
        if (closeForReal)
            MainWindow::closeMainWindow();
    }
};

class MainWindowDbTest : public PatientDbTest
{
protected:
    void SetUp() override
    {
        PatientDbTest::SetUp();
        prog = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        testenv::useProgramDir(prog);
        sirmon::resetDateFormats();
        sirmon::ReadOnlyMode = false;
        sirmon::ProgramStarted = false;
        sirmon::UpdateRestart = false;
        sirmon::UpdateInstalled = false;
        sirmon::setDialogHandler([this](const sirmon::DialogRequest &r) {
            dialogs.push_back(r);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return sirmon::firstButtonResult(r.buttons);
        });
        // The window opens the test's database, already open in `dm`.
        sirmon::appDatabase = dm.get();
    }

    void TearDown() override
    {
        form.reset();
        sirmon::appDatabase = nullptr;
        sirmon::ReadOnlyMode = false;
        sirmon::ProgramStarted = false;
        qunsetenv("SIRMON_PROGRAM_DIR");
        PatientDbTest::TearDown();
    }

    // A settings file naming the test's database, plus `extra` lines of [Main].
    void writeIni(const QByteArray &extra = {})
    {
        QFile f(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFBDB=" + QFileInfo(path).absolutePath().toUtf8() + "\r\n" + extra);
    }

    TestMainWindow &create(const QStringList &args = {})
    {
        form = std::make_unique<TestMainWindow>(args);
        EXPECT_TRUE(form->databaseOpened());
        return *form;
    }

    // Shown and active, as a user has it in front of them.
    void activate()
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QStringList items(QListWidget *lb) const
    {
        QStringList out;
        for (int i = 0; i < lb->count(); ++i)
            out << lb->item(i)->text();
        return out;
    }

    QStringList dialogTexts() const
    {
        QStringList out;
        for (const auto &d : dialogs)
            out << d.text;
        return out;
    }

    QString prog;
    std::deque<int> answers;
    std::unique_ptr<TestMainWindow> form;
};
