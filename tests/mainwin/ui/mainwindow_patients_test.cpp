// The patient part as the program has it: inside the real main window, with
// the window's own timer, menus, pop-ups and archive entries.
#include "mainwindowfixture.h"
#include "recordinglistfixture.h"
#include "mainwin/ui/preferencesdialog.h"

#include "core/startup.h"
#include "core/texttables.h"
#include "core/ui/messagedialogs.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/mainwindow_archive.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_firmware.h"
#include "mainwin/ui/mainwindow_legacy.h"
#include "core/writescope.h"
#include "stress/ui/stressfeature.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/patientfilterdialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <array>

using namespace sirmon;

namespace {

// Runs `trigger`, answering the modal window it opens by rejecting it; returns
// that window's class name ("" when none opened).
QString modalOpenedBy(const std::function<void()> &trigger)
{
    QString seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            seen = QString::fromLatin1(w->metaObject()->className());
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
        }
    });
    poll.start();
    trigger();
    poll.stop();
    return seen;
}

} // namespace

TEST_F(MainWindowDbTest, LargeRefreshIntervalsNeverWrapNegative)
{
    struct Case
    {
        const char *setting;
        bool active;
        int interval;
    };
    for (const Case &c : {Case{"3000000", true, 2147483647}, Case{"2147483", true, 2147483000},
                          Case{"4294967295", false, 0}}) {
        SCOPED_TRACE(c.setting);
        writeIni(QByteArray("RPatInt=") + c.setting + "\r\n");
        TestMainWindow &f = create();
        EXPECT_EQ(f.patientRefreshTimer->isActive(), c.active);
        if (c.active)
            EXPECT_EQ(f.patientRefreshTimer->interval(), c.interval);
        form.reset();
    }
}

TEST_F(MainWindowDbTest, PatientListIsInHungarianOrder)
{
    writeIni();
    for (const char *name : {"Ürmös", "Őri", "Urbán", "Ádám", "Olga", "Ábrahám"})
        addPatient(QString::fromUtf8(name), QStringLiteral("X"));
    TestMainWindow &f = create();
    EXPECT_EQ(f.loadPatientList(0), 6);
    EXPECT_EQ(items(f.patientList),
              (QStringList{"Ábrahám X", "Ádám X", "Olga X", "Őri X", "Urbán X", "Ürmös X"}));
}

TEST_F(MainWindowDbTest, RefreshRunsOnTheWindowsOneTimer)
{
    writeIni("RPatInt=5\r\n");
    const qint32 a = addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    TestMainWindow &f = create();
    // One timer: the window's name for it is the patient part's, set by RPatInt.
    EXPECT_EQ(f.patientRefreshTimer, &f.patients().patientRefreshTimer);
    EXPECT_EQ(f.findChildren<QTimer *>(QStringLiteral("PatListRefreshTimer")).size(), 1);
    EXPECT_TRUE(f.patientRefreshTimer->isActive());
    EXPECT_EQ(f.patientRefreshTimer->interval(), 5000);

    // The start's list steps.
    EXPECT_EQ(f.loadPatientList(0), 1);
    f.selectFirstPatient();
    activate();
    EXPECT_EQ(f.patientCodeEdit->text().toInt(), a);

    otherInserts(QStringLiteral("Másik"), QStringLiteral("Program"));
    f.refreshPatientsOnTimer();
    // Hungarian order: Á with A.
    EXPECT_EQ(items(f.patientList), (QStringList{"Ács Anna", "Másik Program"}));
    ASSERT_NE(f.patientList->currentItem(), nullptr);
    EXPECT_EQ(f.patientList->currentItem()->text(), "Ács Anna");
    EXPECT_TRUE(f.patientList->currentItem()->isSelected());
    EXPECT_EQ(f.nameEdit->text(), "Ács");
    EXPECT_TRUE(f.patientRefreshTimer->isActive());

    // Another window in front: nothing reloads.
    otherInserts(QStringLiteral("Harmadik"), QStringLiteral("Beteg"));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    f.refreshPatientsOnTimer();
    EXPECT_EQ(f.patientList->count(), 2);

    // Editing through the window's menu item: nothing reloads either.
    activate();
    f.editPatientAction->trigger();
    ASSERT_TRUE(f.editButton->isHidden());
    f.refreshPatientsOnTimer();
    EXPECT_EQ(f.patientList->count(), 2);
    f.cancelButton->click();
    f.refreshPatientsOnTimer();
    EXPECT_EQ(f.patientList->count(), 3);
}

TEST_F(MainWindowDbTest, FilterDialogIsMadeOnceAndTheWindowsLabelsAndPopupsFollowTheSelection)
{
    writeIni();
    addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    addPatient(QStringLiteral("Bíró"), QStringLiteral("Béla"));
    TestMainWindow &f = create();
    // The start makes the dialog after the window; later uses find that one.
    EXPECT_TRUE(f.findChildren<PatientFilterDialog *>().isEmpty());
    f.createPatientFilterDialog();
    PatientFilterDialog *dlg = f.patients().filterDialog();
    f.createPatientFilterDialog();
    EXPECT_EQ(f.findChildren<PatientFilterDialog *>(), QList<PatientFilterDialog *>{dlg});

    f.loadPatientList(0);
    f.selectFirstPatient();
    // The pop-up items of the mail and PDF wait for a recording selection.
    for (QAction *a : {f.mailJpgAction, f.mailPdfAction, f.exportPdfAction})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(f.patientPopup->actions().contains(f.exportPdfAction));
    EXPECT_TRUE(f.recordingPopup->actions().contains(f.exportPdfAction));
    EXPECT_EQ(f.anamnesisLabel->text(), "Anamnezis");
    EXPECT_FALSE(f.anamnesisLabel->isHidden());
    EXPECT_EQ(f.opinionLabel->text(), "Orvosi vélemény");
    EXPECT_TRUE(f.opinionLabel->isHidden());
    EXPECT_TRUE(f.realtimeButton->isEnabled());

    // Two patients: anamnesis hidden, measurement buttons off.
    f.patientList->selectAll();
    EXPECT_TRUE(f.anamnesisLabel->isHidden());
    EXPECT_TRUE(f.anamnesisEdit->isHidden());
    EXPECT_FALSE(f.realtimeButton->isEnabled());

    // The count label's double click runs the dialog the start made.
    f.patients().runFilterDialog = [&](PatientFilterDialog &shown) {
        EXPECT_EQ(&shown, dlg);
        shown.doctorEdit->setText(QStringLiteral("senki"));
        return int(QDialog::Accepted);
    };
    QTest::mouseDClick(f.patientsLabel, Qt::LeftButton);
    EXPECT_EQ(f.patientList->count(), 0);
    EXPECT_FALSE(f.patients().m_patientFilterSql.isEmpty());
}

TEST_F(MainWindowDbTest, EscapeThatClosesADropDownLeavesTheNewPatientForm)
{
    writeIni();
    TestMainWindow &f = create();
    activate();
    f.newPatientButton->click();
    ASSERT_TRUE(f.cancelButton->isVisibleTo(&f));
    f.nameEdit->setText(QStringLiteral("Őri"));
    f.sexCombo->setFocus();
    f.sexCombo->showPopup();
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The press closes the drop-down; the release reaches the box behind it.
    QTest::keyPress(popup, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::keyRelease(f.sexCombo, Qt::Key_Escape);
    EXPECT_TRUE(f.cancelButton->isVisibleTo(&f));
    EXPECT_EQ(f.nameEdit->text(), QStringLiteral("Őri"));
    // Where the window system closes the drop-down on the shortcut check,
    // the press and release then reaching the box behind it.
    f.sexCombo->showPopup();
    popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QKeyEvent check(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popup, &check);
    f.sexCombo->hidePopup();
    QTest::keyClick(f.sexCombo, Qt::Key_Escape);
    EXPECT_TRUE(f.cancelButton->isVisibleTo(&f));
    // A second Esc is the form's cancel.
    QTest::keyClick(f.sexCombo, Qt::Key_Escape);
    EXPECT_FALSE(f.cancelButton->isVisibleTo(&f));
}

TEST_F(MainWindowDbTest, EscapeThatClosesAMessageBoxKeepsThePatientEdit)
{
    writeIni();
    TestMainWindow &f = create();
    activate();
    f.newPatientButton->click();
    ASSERT_TRUE(f.cancelButton->isVisibleTo(&f));
    f.motherNameEdit->setText(QStringLiteral("Kovács Anna"));
    f.motherNameEdit->setFocus();
    // The real message box: Esc's press closes it, as a window manager
    // then hands the release to the window behind it.
    const DialogHandler recorded = setDialogHandler(showMessageBoxDialog);
    QString boxText;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            QTest::keyPress(box, Qt::Key_Escape);
        }
    });
    poll.start();
    QTest::keyClick(f.motherNameEdit, Qt::Key_S, Qt::ControlModifier);  // no name: message NameRequired
    poll.stop();
    setDialogHandler(recorded);
    EXPECT_EQ(boxText, MessageTable[MessageId::NameRequired]);
    QTest::keyRelease(f.motherNameEdit, Qt::Key_Escape);
    EXPECT_TRUE(f.cancelButton->isVisibleTo(&f)) << "the edit was cancelled";
    EXPECT_EQ(f.motherNameEdit->text(), QStringLiteral("Kovács Anna"));
    // Esc pressed and released in the window still cancels.
    QTest::keyClick(f.motherNameEdit, Qt::Key_Escape);
    EXPECT_FALSE(f.cancelButton->isVisibleTo(&f));
}

namespace {

// A date field as a user types into it: a click into it, the keys one by
// one, Tab. Empty `before`: the field is empty first.
void typeDate(QDateEdit *edit, const QDate &before, const QString &typed)
{
    setNullableDate(edit, before);
    QLineEdit *line = edit->findChild<QLineEdit *>();
    QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Tab);
}

} // namespace

// A birth date typed key by key into the real patient form, in each date
// format the preferences offer, into the empty field and over a date: it is
// that date, or it is refused aloud and the field keeps what it held; never
// another date. The date saved is the one typed, also without leaving the field.
TEST_F(MainWindowDbTest, BirthDateTypedIsThatDateOrRefusedAloud)
{
    writeIni();
    addPatient(QStringLiteral("Dátum"), QStringLiteral("Dénes"));
    TestMainWindow &f = create();
    activate();
    const QDate march15(1961, 3, 15), held(1950, 6, 20);
    struct Case { int format; const char *typed; bool overDate; QDate expected; };   // no date: refused
    const Case cases[] = {
        // HU (yyyy-mm-dd)
        {0, "1961-03-15", false, march15}, {0, "1961-03-15", true, march15}, {0, "1961-3-15", false, march15},
        {0, "1961-3-15", true, march15}, {0, "19610315", false, march15}, {0, "1961.03.15", false, march15},
        {0, "1961. 03. 15.", true, march15}, {0, "1961-1-5", false, QDate(1961, 1, 5)}, {0, "1961-12-1", true, QDate(1961, 12, 1)},
        {0, "15-03-1961", false, march15}, {0, "1961-13-15", false, {}}, {0, "1961-02-30", true, {}},
        {0, "61-03-15", false, {}}, {0, "1961-03", true, {}}, {0, "196103", false, {}}, {0, "1800-01-01", false, {}},
        // EN (dd-mm-yyyy)
        {1, "15-03-1961", false, march15}, {1, "15-3-1961", true, march15}, {1, "5-3-1961", false, QDate(1961, 3, 5)},
        {1, "15031961", true, march15}, {1, "1961-03-15", false, march15}, {1, "31-04-1961", false, {}},
        // DE (dd.mm.yyyy)
        {2, "15.03.1961", false, march15}, {2, "15.03.1961", true, march15}, {2, "5.3.1961", false, QDate(1961, 3, 5)},
        {2, "15.3.1961", true, march15}, {2, "15031961", false, march15}, {2, "15.03.61", false, {}},
    };
    f.loadPatientList(0);
    f.selectFirstPatient();
    int format = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + c.typed + (c.overDate ? " over a date" : " into the empty field"));
        if (c.format != format) {
            // The user's choice in the preferences.
            format = c.format;
            if (f.cancelButton->isVisibleTo(&f))
                f.cancelButton->click();
            f.preferencesSeams.run = [format](PreferencesDialog &d) {
                d.dateFormatCombo->setCurrentIndex(format);
                return int(DialogResult::Ok);
            };
            f.showPreferences();
            f.editButton->click();
        }
        dialogs.clear();
        const QDate before = c.overDate ? held : QDate();
        typeDate(f.birthDateEdit, before, QString::fromLatin1(c.typed));
        if (c.expected.isValid()) {
            EXPECT_EQ(nullableDate(f.birthDateEdit), c.expected);
            EXPECT_EQ(f.birthDateEdit->text(), c.expected.toString(f.birthDateEdit->displayFormat()));
            EXPECT_TRUE(dialogs.empty());
        } else {
            EXPECT_EQ(nullableDate(f.birthDateEdit), before) << "the field took another date";
            ASSERT_EQ(dialogs.size(), 1u) << "refused silently";
            EXPECT_TRUE(dialogs[0].text.startsWith(MessageTable[MessageId::InvalidDate] + QLatin1Char(' ') + QLatin1String(c.typed)))
                << dialogs[0].text.toStdString();
            EXPECT_TRUE(f.birthDateEdit->hasFocus()) << "the user is not left to fix it";
        }
    }

    // Saved straight from the field (the save button takes no focus): the
    // typed date is stored; a refused one stores nothing.
    const qint32 code = f.patientCodeEdit->text().toInt();
    for (const auto &[typed, stored] : {std::pair{"1961-3-15", QDate(march15)}, {"1961-31-3", QDate()}}) {
        SCOPED_TRACE(typed);
        if (f.cancelButton->isVisibleTo(&f))
            f.cancelButton->click();
        f.preferencesSeams.run = [](PreferencesDialog &d) {
            d.dateFormatCombo->setCurrentIndex(0);
            return int(DialogResult::Ok);
        };
        f.showPreferences();
        {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("update patient set born=null where code=?"), {code});
            w.commit();
        }
        f.selectFirstPatient();
        f.editButton->click();
        dialogs.clear();
        f.birthDateEdit->setFocus();
        QTest::keyClicks(f.birthDateEdit, QString::fromLatin1(typed));
        f.saveButton->click();
        EXPECT_EQ(value(QStringLiteral("select cast(born as date) from patient where code=?"), {code}),
                  stored.isValid() ? stored.toString(Qt::ISODate) : QString());
        EXPECT_EQ(dialogs.size(), stored.isValid() ? 0u : 1u);
    }
}

// The other fields of the same editor: the filter's and the export's dates.
TEST_F(MainWindowDbTest, DatesOfTheFilterAndTheExportAreTypedAsTheBirthDate)
{
    writeIni();
    TestMainWindow &f = create();
    activate();
    PatientFilterDialog *filter = f.patients().filterDialog();
    ExportDialog exportForm(*dm, &f);
    filter->show();
    exportForm.show();
    for (QDateEdit *edit : std::initializer_list<QDateEdit *>{filter->bornFromEdit, filter->recordedToEdit, exportForm.periodFromEdit}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(edit->window()));
        dialogs.clear();
        typeDate(edit, QDate(2024, 5, 6), QStringLiteral("2024-5-16"));
        EXPECT_EQ(nullableDate(edit), QDate(2024, 5, 16));
        typeDate(edit, QDate(2024, 5, 6), QStringLiteral("2024-5-"));
        EXPECT_EQ(nullableDate(edit), QDate(2024, 5, 6));
        EXPECT_EQ(dialogs.size(), 1u);
    }
    // A refused date keeps the filter open for it.
    filter->bornFromEdit->setFocus();
    QTest::keyClicks(filter->bornFromEdit, QStringLiteral("2024-02-30"));
    dialogs.clear();
    filter->okButton->click();
    EXPECT_TRUE(filter->isVisible());
    EXPECT_EQ(dialogs.size(), 1u);
    filter->reject();
}

// A click on the patient list is the user's "this patient", also on the
// patient already selected: its rule runs again (fields read anew, the
// recording selection gone, the measurement buttons by the selection).
TEST_F(MainWindowDbTest, ClickOnTheSelectedPatientAppliesItsRuleAgain)
{
    writeIni();
    const qint32 p = addPatient(QStringLiteral("Kattintott"), QStringLiteral("Kata"));
    addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    TestMainWindow &f = create();
    activate();
    f.loadPatientList(0);
    const auto click = [](QListWidget *list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    click(f.patientList, 0);
    ASSERT_EQ(f.nameEdit->text(), QStringLiteral("Kattintott"));
    click(f.recordingList, 0);
    ASSERT_EQ(f.recordingList->selectedItems().size(), 1);
    f.realtimeButton->setEnabled(false);
    {
        // Another program changes the patient meanwhile.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("update patient set mother=? where code=?"), {QStringLiteral("Új Anya"), p});
        w.commit();
    }
    click(f.patientList, 0);
    EXPECT_EQ(f.motherNameEdit->text(), QStringLiteral("Új Anya"));
    EXPECT_TRUE(f.recordingList->selectedItems().isEmpty());
    EXPECT_TRUE(f.realtimeButton->isEnabled());
}

TEST_F(MainWindowDbTest, PatientRowsHoldTheAccentsOfCapitals)
{
    writeIni();
    addPatient(QStringLiteral("ŐRI"), QStringLiteral("ÜRMÖS Ádám"));
    TestMainWindow &f = create();
    activate();
    f.loadPatientList(0);
    QListWidgetItem *item = f.patientList->item(0);
    ASSERT_NE(item, nullptr);
    const QRect row = f.patientList->visualItemRect(item);
    const QFontMetrics fm(f.patientList->font());
    // Text centred in the row: the top of the tallest accent stays inside it.
    const int baseline = row.top() + (row.height() - fm.height()) / 2 + fm.ascent();
    const QRect ink = fm.tightBoundingRect(item->text());
    EXPECT_GE(baseline + ink.top(), row.top());
    EXPECT_LE(baseline + ink.bottom(), row.bottom());
}

TEST_F(MainWindowDbTest, RecordingListKeepsItsRowsAfterThePreferencesAndAnImport)
{
    writeIni("GDTDir=" + prog.toUtf8() + "\r\nGDTName=VST1\r\nConfigured=1\r\n");
    const qint32 p = addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    addPatient(QStringLiteral("Béla"), QStringLiteral("Bea"));
    // Recordings the import accepts: it refuses what no window could show.
    for (int day = 1; day <= 3; ++day)
        addEcg(p, QDateTime(QDate(2024, 5, day), QTime(9, 0)), {}, 0, 6, reclisttest::generated(6));
    TestMainWindow &f = create();
    activate();
    f.loadPatientList(0);
    f.selectFirstPatient();
    ASSERT_EQ(f.recordingList->count(), 3);
    ASSERT_EQ(f.recordingCountLabel->text(), "3");
    const QStringList rows = items(f.recordingList);

    // The preferences confirmed: the same patient, its rows and their count.
    f.preferencesSeams.run = [](PreferencesDialog &) { return int(DialogResult::Ok); };
    f.showPreferences();
    ASSERT_NE(f.patientList->currentItem(), nullptr);
    EXPECT_EQ(f.patientList->currentItem()->text(), "Ács Anna");
    EXPECT_EQ(items(f.recordingList), rows);
    EXPECT_EQ(f.recordingCountLabel->text(), "3");

    // An import: the list is loaded anew and the patient shown again.
    const QString file = testenv::freshDir(QStringLiteral("arch")) + QStringLiteral("/export.dat");
    {
        ExportDialog exporter(*dm);
        exporter.lists = f.archiveLists();
        exporter.silent = true;
        ASSERT_TRUE(exporter.exportToFile(file, 1)) << exporter.errorText.toStdString();
    }
    const SilentImportResult r = f.archives().importArchiveWithoutDialog(file);
    EXPECT_TRUE(r.completed) << r.errorText.toStdString();
    ASSERT_NE(f.patientList->currentItem(), nullptr);
    EXPECT_EQ(f.patientList->currentItem()->text(), "Ács Anna");
    EXPECT_GE(f.recordingList->count(), 3);
    EXPECT_EQ(f.recordingCountLabel->text(), QString::number(f.recordingList->count()));
}

// The window's counts and buttons follow what is there, without another
// click: a deleted patient's recordings leave with their count and nobody is
// left to measure, and the measurement buttons an edit took away come back
// when it is cancelled.
TEST_F(MainWindowDbTest, CountsAndButtonsFollowWhatIsThere)
{
    writeIni("Configured=1\r\n");
    const qint32 p = addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    addPatient(QStringLiteral("Béla"), QStringLiteral("Bea"));
    for (int day = 1; day <= 3; ++day)
        addEcg(p, QDateTime(QDate(2024, 5, day), QTime(9, 0)));
    TestMainWindow &f = create();
    activate();
    f.loadPatientList(0);
    f.selectFirstPatient();
    ASSERT_EQ(f.recordingCountLabel->text(), "3");

    // The menu's "Terheléses EKG" starts what its button starts.
    const auto measurementButtons = [&f] {
        return std::array<bool, 4>{f.realtimeButton->isEnabled(), f.downloadButton->isEnabled(),
                                   f.stressTestButton->isEnabled(), f.stress().stressTestAction->isEnabled()};
    };
    const std::array<bool, 4> usable{true, true, true, true}, none{false, false, false, false};
    ASSERT_EQ(measurementButtons(), usable);
    for (QToolButton *start : {f.editButton, f.newPatientButton}) {
        SCOPED_TRACE(start->objectName().toStdString());
        start->click();
        EXPECT_EQ(measurementButtons(), none);
        f.cancelButton->click();
        EXPECT_EQ(measurementButtons(), usable);
    }

    // The patient deleted: its recordings and their count go with it.
    f.patientList->setFocus();
    answers = {DialogResult::Yes};
    f.deleteButton->click();
    ASSERT_EQ(dm->queryValue(QStringLiteral("select count(*) from patient where code=?"), {p}).toInt(), 0);
    EXPECT_EQ(f.recordingList->count(), 0);
    EXPECT_EQ(f.recordingCountLabel->text(), "0");
    // Nobody is selected: nobody to measure.
    EXPECT_TRUE(f.patientList->selectedItems().isEmpty());
    EXPECT_FALSE(f.realtimeButton->isEnabled());
    EXPECT_FALSE(f.stressTestButton->isEnabled());
    EXPECT_FALSE(f.stress().stressTestAction->isEnabled());
}

// Every button and menu item of the window while a patient is browsed, edited
// and entered, and after the form's OK and "Mégse": during the form nothing
// acts on another patient or recording, or starts something for a patient not
// stored; the opinion of a recording shows only beside that recording.
TEST_F(MainWindowDbTest, WhatTheWindowOffersFollowsThePatientForm)
{
    writeIni("Configured=1\r\nGIDA=1\r\nDebug=1\r\n[Server]\r\nMode=1\r\n");
    const qint32 p = addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    addEcg(p, QDateTime(QDate(2024, 5, 2), QTime(9, 0)), QStringLiteral("sinus ritmus"));
    addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(9, 0)), QStringLiteral("régebbi"));
    {
        // The patient's own comment, which the fields carry: never shown as
        // a recording's opinion.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("update patient set comment=? where code=?"),
                  {QStringLiteral("a páciens megjegyzése").toUtf8(), p});
        w.commit();
    }
    TestMainWindow &f = create();
    activate();
    f.loadPatientList(0);
    f.selectFirstPatient();
    ASSERT_EQ(f.recordingList->count(), 2);
    f.recordingList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(f.serverMeasurementButton->isVisibleTo(&f));
    ASSERT_TRUE(f.olderImportButton->isVisibleTo(&f));

    enum State { Browse, Edit, AfterEditCancel, Insert, AfterInsertCancel, AfterInsertOk, States };
    const char *stateNames[States] = {"browse", "edit", "after Mégse of the edit", "insert",
                                      "after Mégse of the insert", "after OK of the insert"};
    const auto on = [](QWidget *w) { return w->isEnabled(); };
    const auto shown = [&f](QWidget *w) { return w->isVisibleTo(&f); };
    const auto act = [](QAction *a) { return a->isEnabled(); };
    struct Row
    {
        const char *what;
        std::function<bool()> state;
        std::array<bool, States> expected;   // by State
    };
    MainWindowLegacy &legacy = f.legacy();
    const std::vector<Row> rows{
        {"F2 real-time", [&] { return on(f.realtimeButton); }, {1, 0, 1, 0, 1, 1}},
        {"F3 viewer", [&] { return on(f.viewButton); }, {1, 0, 1, 0, 1, 1}},
        {"F4 download", [&] { return on(f.downloadButton); }, {1, 0, 1, 0, 1, 1}},
        {"Adatok letöltése", [&] { return act(f.device().downloadAction); }, {1, 0, 1, 0, 1, 1}},
        {"F5 recorder type", [&] { return on(f.recorderTypeSwitch); }, {1, 1, 1, 1, 1, 1}},
        {"F6 print", [&] { return on(f.printButton); }, {1, 0, 1, 0, 1, 1}},
        {"F7 preferences", [&] { return on(f.preferencesButton); }, {1, 0, 1, 0, 1, 1}},
        {"Terh", [&] { return on(f.stressTestButton); }, {1, 0, 1, 0, 1, 1}},
        {"Terheléses EKG", [&] { return act(f.stress().stressTestAction); }, {1, 0, 1, 0, 1, 1}},
        {"Szerv", [&] { return on(f.serverMeasurementButton); }, {1, 0, 1, 0, 1, 1}},
        {"Import", [&] { return on(f.olderImportButton); }, {1, 0, 1, 0, 1, 1}},
        {"F10 exit", [&] { return on(f.exitButton); }, {1, 0, 1, 0, 1, 1}},
        {"Új", [&] { return shown(f.newPatientButton); }, {1, 0, 1, 0, 1, 1}},
        {"Mód", [&] { return shown(f.editButton); }, {1, 0, 1, 0, 1, 1}},
        {"Töröl", [&] { return shown(f.deleteButton); }, {1, 0, 1, 0, 1, 1}},
        {"OK", [&] { return shown(f.saveButton); }, {0, 1, 0, 1, 0, 0}},
        {"Mégse", [&] { return shown(f.cancelButton); }, {0, 1, 0, 1, 0, 0}},
        {"patient list", [&] { return on(f.patientList); }, {1, 0, 1, 0, 1, 1}},
        {"recording list", [&] { return on(f.recordingList); }, {1, 0, 1, 0, 1, 1}},
        {"name field", [&] { return on(f.nameEdit); }, {0, 1, 0, 1, 0, 0}},
        {"Program menu", [&] { return act(f.programMenu->menuAction()); }, {1, 0, 1, 0, 1, 1}},
        {"Páciensek menu", [&] { return act(f.patientsMenu->menuAction()); }, {1, 0, 1, 0, 1, 1}},
        {"Kikapcsolás", [&] { return act(f.powerOffAction); }, {1, 0, 1, 0, 1, 1}},
        {"Kapcsolat", [&] { return act(f.device().testConnectionAction); }, {1, 1, 1, 1, 1, 1}},
        {"Státusz", [&] { return act(f.device().statusAction); }, {1, 1, 1, 1, 1, 1}},
        {"Felvétel letöltése referenciaként", [&] { return act(legacy.loadAsReferenceAction); }, {1, 0, 1, 0, 1, 1}},
        {"Referencia visszaírása", [&] { return act(legacy.writeReferenceBackAction); }, {1, 0, 1, 0, 1, 1}},
        {"Régi referencia lecserélése", [&] { return act(legacy.swapOldReferenceAction); }, {1, 0, 1, 0, 1, 1}},
        {"Referencia elfogadása", [&] { return act(legacy.acceptReferenceAction); }, {1, 0, 1, 0, 1, 1}},
        {"Felvételek törlése", [&] { return act(legacy.eraseRecorderAction); }, {1, 1, 1, 1, 1, 1}},
        {"Készülék pácienseinek kezelése", [&] { return act(f.firmware().recorderPatientsAction); }, {1, 1, 1, 1, 1, 1}},
        {"Pácienslista letöltése készülékbe", [&] { return act(f.firmware().sendPatientListAction); }, {1, 0, 1, 0, 1, 1}},
        {"Programfrissítés", [&] { return act(f.firmware().firmwareUpdateAction); }, {1, 1, 1, 1, 1, 1}},
        {"Súgó", [&] { return act(f.helpMenu->menuAction()); }, {1, 1, 1, 1, 1, 1}},
        {"opinion box shown", [&] { return shown(f.opinionEdit) && shown(f.opinionLabel); }, {1, 1, 1, 0, 0, 0}},
        {"opinion box usable", [&] { return on(f.opinionEdit); }, {1, 0, 1, 0, 1, 1}},
    };
    // What the recording list and the opinion show, by state.
    const std::array<int, States> listed{2, 2, 2, 0, 2, 0};
    const std::array<const char *, States> opinion{"sinus ritmus", "sinus ritmus", "sinus ritmus", "", "", ""};

    const auto check = [&](State s) {
        SCOPED_TRACE(stateNames[s]);
        for (const Row &r : rows)
            EXPECT_EQ(r.state(), r.expected[s]) << r.what;
        EXPECT_EQ(f.recordingList->count(), listed[s]);
        EXPECT_EQ(f.recordingCountLabel->text(), QString::number(listed[s]));
        if (shown(f.opinionEdit)) {
            EXPECT_EQ(f.opinionEdit->toPlainText(), QString::fromUtf8(opinion[s]));
        }
        // Shown or not, it is the recording's and never typed into here.
        EXPECT_TRUE(f.opinionEdit->isReadOnly());
    };

    check(Browse);
    QTest::mouseClick(f.editButton, Qt::LeftButton);
    check(Edit);
    QTest::mouseClick(f.cancelButton, Qt::LeftButton);
    check(AfterEditCancel);
    QTest::mouseClick(f.newPatientButton, Qt::LeftButton);
    check(Insert);
    QTest::mouseClick(f.cancelButton, Qt::LeftButton);
    check(AfterInsertCancel);
    EXPECT_EQ(f.nameEdit->text(), QStringLiteral("Ács"));

    QTest::mouseClick(f.newPatientButton, Qt::LeftButton);
    QTest::keyClicks(f.nameEdit, QStringLiteral("Biro"));
    QTest::keyClicks(f.motherNameEdit, QStringLiteral("Kiss Eva"));
    QTest::mouseClick(f.saveButton, Qt::LeftButton);
    check(AfterInsertOk);
    EXPECT_EQ(f.patientList->currentItem()->text(), QStringLiteral("Biro "));
}

TEST_F(MainWindowDbTest, ExitItemAsksOnlyOnceTheStartIsOver)
{
    writeIni();
    TestMainWindow &f = create();
    f.closeForReal = true;
    f.exitAction->trigger();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(f.closed());

    // Either start message ends the start.
    QEvent startupDone{QEvent::Type(AppEvent::StartupDone)};
    QApplication::sendEvent(&f, &startupDone);
    EXPECT_TRUE(ProgramStarted);
    ProgramStarted = false;
    f.preferencesSeams.run = [](PreferencesDialog &) { return int(DialogResult::Cancel); };
    QEvent firstRun{QEvent::Type(AppEvent::FirstRun)};
    QApplication::sendEvent(&f, &firstRun);
    EXPECT_TRUE(ProgramStarted);
    answers = {DialogResult::No};
    f.exitButton->click();
    EXPECT_EQ(dialogTexts(), QStringList{"Valóban kilép?"});
    EXPECT_FALSE(f.closed());

    f.exitAction->trigger();
    EXPECT_TRUE(f.closed());
    EXPECT_EQ(dialogTexts().last(), MessageTable[MessageId::CheckRecorderSwitchOff]);
}

TEST_F(MainWindowDbTest, ArchiveMenusOpenTheirWindows)
{
    writeIni();
    addPatient(QStringLiteral("Ács"), QStringLiteral("Anna"));
    TestMainWindow &f = create();
    EXPECT_EQ(f.patientExportAction->text(), "Páciens adatainak exportja");
    EXPECT_EQ(f.archiveExportAction->text(), "Teljes adatbázis archiválása");
    EXPECT_EQ(f.patientImportAction->text(), "Páciens adatainak importja");
    EXPECT_EQ(f.archiveRestoreAction->text(), "Teljes adatbázis visszaállítása");
    f.loadPatientList(0);

    // Nobody selected: the export says so and opens nothing.
    EXPECT_EQ(modalOpenedBy([&] { f.patientExportAction->trigger(); }), "");
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::NoPatientSelected]});

    f.selectFirstPatient();
    EXPECT_EQ(modalOpenedBy([&] { f.patientExportAction->trigger(); }), "sirmon::ExportDialog");
    EXPECT_EQ(modalOpenedBy([&] { f.archiveExportAction->trigger(); }), "sirmon::ExportDialog");
    EXPECT_EQ(modalOpenedBy([&] { f.patientImportAction->trigger(); }), "sirmon::ImportDialog");
    EXPECT_EQ(modalOpenedBy([&] { f.archiveRestoreAction->trigger(); }), "sirmon::ImportDialog");

    // The debug button's older layout asks for its file; a file planted in
    // the shared temporary folder is never read on its own.
    dialogs.clear();
    const QString tmp = testenv::freshDir(QStringLiteral("tmp"));
    QFile planted(tmp + QStringLiteral("/export.dat"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("not an archive");
    planted.close();
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toLocal8Bit());
    EXPECT_EQ(modalOpenedBy([&] { f.olderImportButton->click(); }), "QFileDialog");
    EXPECT_TRUE(dialogs.empty());
    qputenv("TMPDIR", oldTmp);
    // Choosing the file through the dialog itself is left out: the dialog's
    // background file list made that step hang under parallel test load.

    // The archive a "DUMP=" request names: silent, the list shows the import.
    const QString file = testenv::freshDir(QStringLiteral("arch")) + QStringLiteral("/export.dat");
    {
        ExportDialog exporter(*dm);
        exporter.lists = f.archiveLists();
        exporter.silent = true;
        ASSERT_TRUE(exporter.exportToFile(file, 1)) << exporter.errorText.toStdString();
    }
    ddl(QStringLiteral("delete from patient"));
    f.loadPatientList(0);
    ASSERT_EQ(f.patientList->count(), 0);
    dialogs.clear();
    const SilentImportResult r = f.archives().importArchiveWithoutDialog(file);
    EXPECT_TRUE(r.completed) << r.errorText.toStdString();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(items(f.patientList), QStringList{"Ács Anna"});
}
