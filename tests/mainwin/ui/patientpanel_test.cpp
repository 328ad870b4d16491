/*
 * Tests for the patient panel, run against a test database through a real, shown main window built
 * from the generated UI. A fake host stands in for the main window, and a scripted dialog handler
 * records every message. SetUp resets the shared globals, installs the handler, activates the
 * window and only then builds the panel from the UI, the database and the host. Most tests call
 * the panel's handlers directly rather than through widget signals. They then check widget states,
 * dialog texts and database rows. Globals such as ReadOnlyMode and ProgramStarted are shared
 * between tests, so TearDown restores them after the panel is gone.
 */
#include "tests/support/patientfixture.h"

#include "core/datefmt.h"
#include "core/ekgkinds.h"
#include "core/globals.h"
#include "core/patientheader.h"
#include "core/inifile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "forms/ui/mainwindowui.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/patientfilterdialog.h"
#include "mainwin/ui/patientpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <deque>

using namespace sirmon;

namespace {

// Each query returns a plain field that a test sets directly, and closeMainWindow only counts its
// calls, so exit paths can be checked without closing anything. The defaults are: link down, older
// recorder family, no parameter file, main window active. `active` must stay true for timer
// refreshes to reload.
struct FakeHost : PatientPanelHost
{
    bool up = false, currentFamily = false, fromParamFile = false, active = true;
    QString paramFile;
    int closed = 0;
    bool linkUp() const override { return up; }
    bool newProtocol() const override { return currentFamily; }
    bool paramFileMode() const override { return fromParamFile; }
    QString argumentFilePath() const override { return paramFile; }
    bool mainWindowActive() const override { return active; }
    void closeMainWindow() override { ++closed; }
};

// Item texts in row order; an empty list gives an empty QStringList.
QStringList texts(QListWidget *lb)
{
    QStringList out;
    for (int i = 0; i < lb->count(); ++i)
        out << lb->item(i)->text();
    return out;
}

} // namespace

// `panel` is declared after `ui` and `host`, the objects it is built from, and TearDown resets it
// explicitly before the base fixture's teardown runs.
class PatientPanelTest : public PatientDbTest
{
protected:
    // The base SetUp runs first because the panel is constructed from `*dm` at the end of this
    // method.
    void SetUp() override
    {
        PatientDbTest::SetUp();
        // Tests change settings such as NeedMothersName, so every test starts again from the reset
        // defaults.
        resetSettingsGlobals();
        resetTextTables();
        resetDateFormats();
        ProgramStarted = false;
        RPatInt = 0;
        // startNewPatient fills the doctor field from this value, and
        // SavingAPatientTheFilterHidesAsksToDropTheFilter relies on it failing a "szűrt" doctor
        // filter.
        DoctorName = QStringLiteral("Dr. Alapértelmezett");
        // Scripted answers first, then what a user leaving the dialog alone would answer.
        sirmon::setDialogHandler([this](const DialogRequest &r) {
            // Each dialog is recorded before it is answered, so tests can check both its text and
            // its default button.
            dialogs.push_back(r);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return firstButtonResult(r.buttons);
        });
        // The window must be shown and active: focus checks and QTest::keyClicks only work on an
        // active window, and the ASSERT stops SetUp if activation never happens.
        ui.setupUi(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        panel = std::make_unique<PatientPanel>(ui, *dm, host);
    }
    void TearDown() override
    {
        // The panel is destroyed before the globals are restored and before the database is torn
        // down.
        panel.reset();
        ReadOnlyMode = false;
        ProgramStarted = false;
        PatientDbTest::TearDown();
    }

    void load()
    {
        // The argument 0 is the one every test uses; the returned count is ignored here and
        // checked directly in ListLoadsNamesWithCodesAndCountLabel.
        panel->loadPatientList(0);
    }
    void clickRow(int row)
    {
        // ClearAndSelect leaves exactly one selected row, and showSelectedPatient is called by
        // hand because only WidgetsReachTheHandlers connects the widget signals.
        ui.patientList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        panel->showSelectedPatient();
    }
    int rowOf(const QString &text)
    {
        // Returns -1 when no row shows that text.
        return texts(ui.patientList).indexOf(text);
    }
    QStringList dialogTexts()
    {
        QStringList out;
        for (const auto &d : dialogs)
            out << d.text;
        return out;
    }
    bool labelRed()
    {
        // A filtered list is signalled by a pure red WindowText colour on the count label, so an
        // exact comparison with Qt::red is enough.
        return ui.patientCountLabel->palette().color(QPalette::WindowText) == QColor(Qt::red);
    }

    QMainWindow window;
    MainWindowUi ui;
    FakeHost host;
    std::unique_ptr<PatientPanel> panel;
    std::deque<int> answers;
};

TEST_F(PatientPanelTest, ListLoadsNamesWithCodesAndCountLabel)
{
    const qint32 a = addPatient(QStringLiteral("  Ács "), QStringLiteral(" Ödön  "));
    const qint32 b = addPatient(QStringLiteral("Bíró"), QStringLiteral("Emese"));
    // A stale insert mode and a leftover recording item show that loading the list resets both.
    panel->m_insertMode = true;
    ui.recordingList->addItem(QStringLiteral("régi"));
    EXPECT_EQ(panel->loadPatientList(0), 2);
    // The query's order (the stored blanks count), the texts trimmed.
    EXPECT_EQ(texts(ui.patientList), (QStringList{QStringLiteral("Ács Ödön"), QStringLiteral("Bíró Emese")}));
    EXPECT_EQ(ui.patientList->item(0)->data(Qt::UserRole).toInt(), a);
    EXPECT_EQ(ui.patientList->item(1)->data(Qt::UserRole).toInt(), b);
    EXPECT_EQ(ui.recordingList->count(), 0);
    EXPECT_FALSE(panel->m_insertMode);
    EXPECT_EQ(ui.patientCountLabel->text(), "2");
    EXPECT_FALSE(labelRed());
    // Argument 1 gives the same count over the same data.
    EXPECT_EQ(panel->loadPatientList(1), 2);

    // A filter through the dialog: the where-clause is kept and the count turns red.
    PatientFilterDialog *dlg = panel->filterDialog();
    dlg->doctorEdit->setText(QStringLiteral(" dr. teszt "));
    dlg->sexCombo->setCurrentIndex(1);
    dlg->heightFromSpin->setValue(150);
    // The clause lists sex, then height, then doctor, whatever order the fields were filled in,
    // and the doctor value is matched case-insensitively through upper() on both sides.
    panel->buildPatientFilterSql();
    EXPECT_EQ(panel->m_patientFilterSql,
              "where 1=1  and sex=:asex  and height>=:aheightfrom  and upper(doctor) like upper(:aorvos) ");
    // No patient matches the filter, so the list is empty and the zero count is shown in red.
    load();
    EXPECT_EQ(ui.patientList->count(), 0);
    EXPECT_EQ(ui.patientCountLabel->text(), "0");
    EXPECT_TRUE(labelRed());
    // Clearing the dialog empties the stored clause, and the next load turns the label back to its
    // normal colour.
    dlg->clearFilter();
    panel->buildPatientFilterSql();
    EXPECT_TRUE(panel->m_patientFilterSql.isEmpty());
    load();
    EXPECT_FALSE(labelRed());
}

TEST_F(PatientPanelTest, RefreshPicksUpAnotherProgramsPatientAndKeepsTheSelection)
{
    addPatient(QStringLiteral("Bodnár"), QStringLiteral("Béla"));
    const qint32 a = addPatient(QStringLiteral("Zala"), QStringLiteral("Anna"));
    load();
    clickRow(rowOf(QStringLiteral("Zala Anna")));
    ASSERT_EQ(ui.nameEdit->text(), "Zala");

    // Unchanged count: nothing is reloaded (the items stay the same objects).
    QListWidgetItem *first = ui.patientList->item(0);
    // With an unchanged patient count the refresh does nothing, which is checked by comparing item
    // pointers.
    panel->refreshPatientsOnTimer();
    EXPECT_EQ(ui.patientList->item(0), first);

    // A patient is inserted from outside the panel, so only a refresh can show it.
    otherInserts(QStringLiteral("Másik"), QStringLiteral("Program"));

    // Not while another window is active, not while editing.
    host.active = false;
    panel->refreshPatientsOnTimer();
    EXPECT_EQ(ui.patientList->count(), 2);
    host.active = true;
    panel->startPatientEdit();
    panel->refreshPatientsOnTimer();
    EXPECT_EQ(ui.patientList->count(), 2);
    panel->cancelPatientEdit();

    // With the window active and no edit in progress the list reloads in name order, so "Másik
    // Program" pushes Zala Anna from row 1 to row 2. The selection follows the patient's code, not
    // the row number.
    panel->refreshPatientsOnTimer();
    EXPECT_EQ(texts(ui.patientList),
              (QStringList{QStringLiteral("Bodnár Béla"), QStringLiteral("Másik Program"), QStringLiteral("Zala Anna")}));
    ASSERT_NE(ui.patientList->currentItem(), nullptr);
    EXPECT_EQ(ui.patientList->currentItem()->data(Qt::UserRole).toInt(), a);
    EXPECT_EQ(ui.patientList->selectedItems().size(), 1);
    EXPECT_TRUE(ui.patientList->currentItem()->isSelected());
    EXPECT_EQ(ui.nameEdit->text(), "Zala");
    EXPECT_EQ(ui.patientCodeEdit->text().toInt(), a);
}

TEST_F(PatientPanelTest, FilterDialogRunsAndCancelKeepsTheQuery)
{
    const QDate today = QDate::currentDate();
    struct R { QString name; QDateTime when; };
    // The rows sit on day boundaries: today 00:00:00 and 23:59:59 must match the today filter,
    // while yesterday 23:59:59 and tomorrow 00:00:00 must not.
    const QList<R> rows = {{QStringLiteral("Ma Reggel"), QDateTime(today, QTime(0, 0, 0))},
                           {QStringLiteral("Ma Este"), QDateTime(today, QTime(23, 59, 59))},
                           {QStringLiteral("Tegnap Este"), QDateTime(today.addDays(-1), QTime(23, 59, 59))},
                           {QStringLiteral("Holnap Reggel"), QDateTime(today.addDays(1), QTime(0, 0, 0))}};
    for (const R &r : rows) {
        const QStringList n = r.name.split(QLatin1Char(' '));
        addEcg(addPatient(n[0], n[1]), r.when);
    }
    load();
    ASSERT_EQ(ui.patientList->count(), 4);

    // A real modal run: "Mai felvételek", then "  OK".
    PatientFilterDialog *dlg = panel->filterDialog();
    // A zero-delay timer only fires once showPatientFilter's modal loop is running, so the clicks
    // reach the open dialog.
    QTimer::singleShot(0, dlg, [dlg] {
        dlg->todayButton->click();
        dlg->okButton->click();
    });
    panel->showPatientFilter();
    // Both of today's patients appear, "Ma Este" before "Ma Reggel"; the first row is selected and
    // its name and single recording are shown.
    EXPECT_EQ(texts(ui.patientList), (QStringList{QStringLiteral("Ma Este"), QStringLiteral("Ma Reggel")}));
    EXPECT_EQ(ui.patientList->currentRow(), 0);
    EXPECT_EQ(ui.nameEdit->text(), "Ma");
    EXPECT_EQ(ui.firstNameEdit->text(), "Este");
    EXPECT_EQ(ui.recordingList->count(), 1);

    // "Mégsem" keeps the query, even with the fields changed meanwhile; still reloads and selects item 0.
    ui.patientList->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    // Clearing the fields and then cancelling must not change the active query: the list still
    // holds two patients and row 0 is selected again, even though row 1 was current.
    QTimer::singleShot(0, dlg, [dlg] {
        dlg->clearButton->click();
        dlg->cancelButton->click();
    });
    panel->showPatientFilter();
    EXPECT_EQ(ui.patientList->count(), 2);
    EXPECT_EQ(ui.patientList->currentRow(), 0);
    EXPECT_TRUE(ui.patientList->item(0)->isSelected());
    EXPECT_TRUE(nullableDate(dlg->recordedFromEdit).isNull());   // the dialog keeps what it holds

    // An empty result: nothing selected, no recordings listed.
    panel->runFilterDialog = [](PatientFilterDialog &d) {
        d.doctorEdit->setText(QStringLiteral("senki"));
        return int(QDialog::Accepted);
    };
    panel->showPatientFilter();
    EXPECT_EQ(ui.patientList->count(), 0);
    EXPECT_TRUE(ui.patientList->selectedItems().isEmpty());
    EXPECT_EQ(ui.recordingList->count(), 0);
    EXPECT_TRUE(ui.nameEdit->text().isEmpty());

    // The caption's double click runs the filter only while the list is enabled.
    int runs = 0;
    panel->runFilterDialog = [&runs](PatientFilterDialog &) { ++runs; return int(QDialog::Rejected); };
    // In new-patient mode the patient list is disabled, so the caption's double click must not
    // start the dialog; after cancelling, it does.
    panel->startNewPatient();
    panel->filterOnLabelDoubleClick();
    EXPECT_EQ(runs, 0);
    panel->cancelPatientEdit();
    panel->filterOnLabelDoubleClick();
    EXPECT_EQ(runs, 1);
}

TEST_F(PatientPanelTest, FilterDialogHidesTheUnusedControls)
{
    PatientFilterDialog *dlg = panel->filterDialog();
    // The dialog is shown first, because isVisible is false for any widget that has never been
    // shown and would pass the hidden checks regardless.
    dlg->show();
    for (QWidget *w : std::initializer_list<QWidget *>{dlg->codeFromCombo, dlg->codeDashLabel, dlg->codeToCombo,
                                                       dlg->sportCombo, dlg->complaintCombo, dlg->rhythmDiagnosisCombo,
                                                       dlg->depolDiagnosisCombo, dlg->repolDiagnosisCombo})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(dlg->doctorEdit->isVisible());
    EXPECT_EQ(dlg->okButton->text(), "  OK");
    EXPECT_EQ(dlg->cancelButton->text(), "Mégsem");
    // Empty date edits and zero numbers add nothing.
    EXPECT_TRUE(buildPatientFilterSql(dlg->values()).whereClause.isEmpty());
    dlg->hide();
}

TEST_F(PatientPanelTest, SelectionRules)
{
    const qint32 a = addPatient(QStringLiteral("Egy"), QStringLiteral("Egon"));
    addPatient(QStringLiteral("Kettő"), QStringLiteral("Kata"));
    addEcg(a, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    load();

    struct Case
    {
        const char *what;
        bool readOnly, linkUp, newProtocol;
        int selected;
        bool realtime, grab, anamnesis, buttonsShown;
        int recordings;
    };
    // Each row gives the inputs, then the expected realtime/stress button state, download button,
    // anamnesis visibility, edit-button visibility and recording count. For example, two selected
    // patients with no link disable realtime, keep download enabled, hide the anamnesis and list
    // no recordings.
    const QList<Case> cases = {
        {"one, no link", false, false, false, 1, true, true, true, true, 1},
        {"two, no link", false, false, false, 2, false, true, false, true, 0},
        {"one, read-only", true, false, false, 1, false, false, true, false, 1},
        {"one, link with current family", false, true, true, 1, true, true, true, true, 1},
        {"two, link with current family", false, true, true, 2, false, false, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReadOnlyMode = c.readOnly;
        host.up = c.linkUp;
        host.currentFamily = c.newProtocol;
        // Edit mode and selection are reset on every pass, so each case starts from the same
        // state.
        panel->setEditMode(false);
        ui.patientList->clearSelection();
        ui.patientList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        // With two selected rows the current item is still row 0, which is why the name check
        // below expects "Egy" in every case.
        if (c.selected == 2)
            ui.patientList->item(1)->setSelected(true);
        panel->showSelectedPatient();
        EXPECT_EQ(ui.realtimeButton->isEnabled(), c.realtime);
        EXPECT_EQ(ui.stressTestButton->isEnabled(), c.realtime);
        EXPECT_EQ(ui.downloadButton->isEnabled(), c.grab);
        EXPECT_EQ(!ui.anamnesisEdit->isHidden(), c.anamnesis);
        EXPECT_TRUE(ui.opinionEdit->isHidden());
        EXPECT_EQ(!ui.deleteButton->isHidden(), c.buttonsShown);
        EXPECT_EQ(!ui.newPatientButton->isHidden(), c.buttonsShown);
        EXPECT_EQ(!ui.editButton->isHidden(), c.buttonsShown);
        EXPECT_EQ(ui.recordingList->count(), c.recordings);
        EXPECT_EQ(ui.recordingCountLabel->text(), QString::number(c.recordings));
        EXPECT_TRUE(ui.rawExportAction->isEnabled());
        EXPECT_EQ(ui.nameEdit->text(), "Egy");   // the current item's fields
    }
    // A link with an older recorder family leaves the download button alone.
    ReadOnlyMode = false;
    host.up = true;
    host.currentFamily = false;
    ui.downloadButton->setEnabled(false);
    clickRow(0);
    EXPECT_FALSE(ui.downloadButton->isEnabled());
    QString label;
    ekgTypeLabel(6, label);
    // The recording row starts with "0 ", then the timestamp, then the label for kind 6.
    EXPECT_EQ(ui.recordingList->item(0)->text(), QStringLiteral("0 2024-01-02 03:04:05") + label);
    EXPECT_EQ(ui.recordingList->item(0)->data(Qt::UserRole).toInt(), count(QStringLiteral("ecg")));
}

TEST_F(PatientPanelTest, NewPatientIsSavedWithItsOwnCodeAndSelected)
{
    addPatient(QStringLiteral("Meglévő"), QStringLiteral("Mária"));
    // The trigger advances GEN_PATIENT_CODE after every insert. The generator's value then differs
    // from the new code, which shows the panel takes the code the insert returned instead of
    // reading the generator afterwards.
    ddl(QStringLiteral("create trigger PATIENT_AI_TEST for PATIENT after insert as "
                       "declare x integer; begin x = gen_id(GEN_PATIENT_CODE, 1); end"));
    load();
    clickRow(0);
    host.currentFamily = true;
    panel->startNewPatient();
    EXPECT_TRUE(panel->m_insertMode);
    EXPECT_EQ(ui.doctorEdit->text(), DoctorName);
    EXPECT_TRUE(ui.nameEdit->text().isEmpty());
    EXPECT_FALSE(ui.realtimeButton->isEnabled());
    EXPECT_FALSE(ui.downloadButton->isEnabled());
    // Edit mode: exactly the Part of the window that edits is open.
    EXPECT_FALSE(ui.saveButton->isHidden());
    EXPECT_FALSE(ui.cancelButton->isHidden());
    EXPECT_TRUE(ui.newPatientButton->isHidden() && ui.editButton->isHidden() && ui.deleteButton->isHidden());
    EXPECT_TRUE(ui.nameEdit->isEnabled() && ui.anamnesisEdit->isEnabled() && ui.birthDateEdit->isEnabled());
    EXPECT_FALSE(ui.patientList->isEnabled() || ui.recordingList->isEnabled() || ui.exitButton->isEnabled() ||
                 ui.preferencesButton->isEnabled() || ui.printButton->isEnabled() || ui.viewButton->isEnabled());
    EXPECT_FALSE(ui.patientsMenu->menuAction()->isEnabled() || ui.programMenu->menuAction()->isEnabled() ||
                 ui.powerOffAction->isEnabled());

    // An empty name: message NameRequired, nothing written, still editing.
    ui.motherNameEdit->setText(QStringLiteral("Űrlap Anyja"));
    panel->savePatient();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("A nevet ki kell tölteni!")});
    EXPECT_EQ(count(QStringLiteral("patient")), 1);
    EXPECT_FALSE(ui.saveButton->isHidden());

    ui.nameEdit->setText(QStringLiteral("Ékezetes-Őű"));
    ui.firstNameEdit->setText(QStringLiteral("Próba"));
    ui.sexCombo->setCurrentIndex(1);
    // 1172 is stored as 1172.0 even though the spin box displays it with a group separator.
    ui.heightEdit->setValue(1172);   // shown as "1,172"
    ui.weightEdit->setValue(72.5);
    setNullableDate(ui.birthDateEdit, QDate(1961, 7, 4));
    panel->savePatient();
    // The count stays at one, so this successful save raised no further message.
    EXPECT_EQ(dialogs.size(), 1u);

    const qint32 code = value(QStringLiteral("select code from patient where name=?"),
                              {QStringLiteral("Ékezetes-Őű")}).toInt();
    ASSERT_GT(code, 0);
    EXPECT_NE(value(QStringLiteral("select gen_id(GEN_PATIENT_CODE, 0) from rdb$database")).toInt(), code);
    EXPECT_TRUE(ui.saveButton->isHidden());
    EXPECT_TRUE(ui.patientList->isEnabled());
    ASSERT_NE(ui.patientList->currentItem(), nullptr);
    EXPECT_EQ(ui.patientList->currentItem()->text(), QStringLiteral("Ékezetes-Őű Próba"));
    EXPECT_EQ(ui.patientList->currentItem()->data(Qt::UserRole).toInt(), code);
    EXPECT_EQ(ui.patientCodeEdit->text().toInt(), code);
    EXPECT_EQ(ui.motherNameEdit->text(), QStringLiteral("Űrlap Anyja"));
    EXPECT_EQ(ui.sexCombo->currentText(), QStringLiteral("Nő"));
    // Index 1 shows "Nő" in the combo and stores "N" in the sex column.
    EXPECT_EQ(value(QStringLiteral("select sex from patient where code=?"), {code}), "N");
    EXPECT_EQ(value(QStringLiteral("select height from patient where code=?"), {code}).toDouble(), 1172.0);
    EXPECT_EQ(nullableDate(ui.birthDateEdit), QDate(1961, 7, 4));
    const QString header = value(QStringLiteral("select header from patient where code=?"), {code});
    // A fresh header is 64 upper-case characters ending in the literal tail checked below, and the
    // header edit shows the same text.
    EXPECT_EQ(header.size(), 64);
    EXPECT_EQ(header, header.toUpper());
    EXPECT_TRUE(header.endsWith(QStringLiteral("202020202020")));
    EXPECT_EQ(ui.patientHeaderEdit->text(), header);
    EXPECT_TRUE(value(QStringLiteral("select comment from patient where code=?"), {code}).isEmpty());
    EXPECT_TRUE(value(QStringLiteral("select gdt_id from patient where code=?"), {code}).isEmpty());

    // Without NeedMothersName an empty mother's name is accepted.
    NeedMothersName = false;
    panel->startNewPatient();
    ui.nameEdit->setText(QStringLiteral("Anyátlan"));
    panel->savePatient();
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
    NeedMothersName = true;
    panel->startNewPatient();
    ui.nameEdit->setText(QStringLiteral("Anyátlan2"));
    panel->savePatient();
    EXPECT_EQ(dialogTexts().last(), QStringLiteral("Az anyja nevét ki kell tölteni!"));
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
}

TEST_F(PatientPanelTest, WeightTypedWithEitherDecimalMarkIsStoredAsTyped)
{
    const qint32 code = addPatient(QStringLiteral("Súlyos"), QStringLiteral("Sándor"));
    load();
    clickRow(0);
    // Every typed text is tried under both the C and the Hungarian locale. The stored weight is
    // the text with any comma read as a decimal point, so "7,25" must give 7.25 either way.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Hungarian, QLocale::Hungary)}) {
        for (const char *typed : {"82,5", "82.5", "7,25"}) {
            SCOPED_TRACE(locale.name().toStdString() + " " + typed);
            ui.weightEdit->setLocale(locale);
            panel->startPatientEdit();
            // Focus and selectAll make the typed keys replace the previous value instead of being
            // appended to it.
            ui.weightEdit->setFocus();
            ui.weightEdit->selectAll();
            QTest::keyClicks(ui.weightEdit, QString::fromLatin1(typed));
            panel->savePatient();
            const double expected = QString::fromLatin1(typed).replace(',', '.').toDouble();
            EXPECT_DOUBLE_EQ(value(QStringLiteral("select weight from patient where code=?"), {code}).toDouble(),
                             expected);
        }
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(PatientPanelTest, EditKeepsStoredValuesAndTheReadOnlyPatient)
{
    const qint32 code = addPatient(QStringLiteral("Szerkesztett"), QStringLiteral("Szilvia"));
    const qint32 ro = addPatient(QStringLiteral("Védett"), QStringLiteral("Vilma"));
    const QString oldHeader = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCD000000000000");
    {
        WriteScope w(*dm);
        // These columns have no field in the form, so saving an edit must carry over their stored
        // values untouched.
        w.execSql(QStringLiteral("update patient set comment=?, gdt_id=?, header=?, kutyuid=?, kutyuprofile=?, "
                                 "becenev=? where code=?"),
                  {QStringLiteral("megjegyzés").toUtf8(), QStringLiteral("G1"), oldHeader, 9, 2,
                   QStringLiteral("Szilvi"), code});
        // The ReadOnlyPatientHeader value is what makes this patient refuse editing.
        w.execSql(QStringLiteral("update patient set header=? where code=?"), {ReadOnlyPatientHeader, ro});
        w.commit();
    }
    load();
    clickRow(rowOf(QStringLiteral("Szerkesztett Szilvia")));
    panel->startPatientEdit();
    EXPECT_FALSE(panel->m_insertMode);
    ui.tajEdit->setText(QStringLiteral("987654321"));
    panel->savePatient();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(value(QStringLiteral("select taj from patient where code=?"), {code}), "987654321");
    EXPECT_EQ(value(QStringLiteral("select comment from patient where code=?"), {code}), QStringLiteral("megjegyzés"));
    EXPECT_EQ(value(QStringLiteral("select gdt_id from patient where code=?"), {code}), "G1");
    EXPECT_EQ(value(QStringLiteral("select kutyuid from patient where code=?"), {code}), "9");
    EXPECT_EQ(value(QStringLiteral("select kutyuprofile from patient where code=?"), {code}), "2");
    const QString header = value(QStringLiteral("select header from patient where code=?"), {code});
    // The first 52 characters of the old header survive the save, and the last 12 are rebuilt from
    // the nickname stored above.
    EXPECT_EQ(header.left(52), oldHeader.left(52));
    EXPECT_EQ(header.mid(52), "537A696C7669");   // "Szilvi"
    EXPECT_EQ(ui.patientHeaderEdit->text(), header);
    EXPECT_EQ(ui.opinionEdit->toPlainText(), QStringLiteral("megjegyzés"));

    // The read-only patient: message RecordNotEditable and no editing, but it can be deleted.
    clickRow(rowOf(QStringLiteral("Védett Vilma")));
    panel->startPatientEdit();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Ez a rekord nem módosítható")});
    EXPECT_TRUE(ui.saveButton->isHidden());
    EXPECT_TRUE(ui.patientList->isEnabled());
    // With focus on the patient list, deleteSelection acts on patients even though this one could
    // not be edited.
    ui.patientList->setFocus();
    ASSERT_TRUE(ui.patientList->hasFocus());
    answers = {DialogResult::Yes};
    panel->deleteSelection();
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where code=?"), {ro}), "0");
}

TEST_F(PatientPanelTest, SavingAPatientTheFilterHidesAsksToDropTheFilter)
{
    P p;
    p.doctor = QStringLiteral("Dr. Szűrt");
    p.name = QStringLiteral("Alfa");
    p.first = QStringLiteral("Adél");
    addPatient(p);
    p.name = QStringLiteral("Béta");
    p.first = QStringLiteral("Bori");
    addPatient(p);
    addPatient(QStringLiteral("Gamma"), QStringLiteral("Géza"));
    PatientFilterDialog *dlg = panel->filterDialog();

    for (const int answer : {int(DialogResult::No), int(DialogResult::Yes)}) {
        SCOPED_TRACE(answer == DialogResult::Yes ? "Yes" : "No");
        dlg->doctorEdit->setText(QStringLiteral("szűrt"));
        dlg->heightToSpin->setValue(250);
        panel->buildPatientFilterSql();
        load();
        ASSERT_EQ(ui.patientList->count(), 2);
        clickRow(1);
        panel->startNewPatient();
        const QString name = answer == DialogResult::Yes ? QStringLiteral("Új Igen") : QStringLiteral("Új Nem");
        ui.nameEdit->setText(name);
        ui.motherNameEdit->setText(QStringLiteral("Anya"));
        dialogs.clear();
        answers = {answer};
        panel->savePatient();
        EXPECT_EQ(dialogTexts(),
                  QStringList{QStringLiteral("A szűrés miatt a páciens nem látható! Megszünteti a szűrést?")});
        const qint32 code = value(QStringLiteral("select code from patient where name=?"), {name}).toInt();
        if (answer == DialogResult::No) {
            EXPECT_EQ(ui.patientList->count(), 2);
            EXPECT_EQ(ui.patientList->currentRow(), 0);
            EXPECT_EQ(ui.nameEdit->text(), "Alfa");
            EXPECT_FALSE(panel->m_patientFilterSql.isEmpty());
        } else {
            EXPECT_TRUE(panel->m_patientFilterSql.isEmpty());
            EXPECT_TRUE(buildPatientFilterSql(dlg->values()).whereClause.isEmpty());
            EXPECT_TRUE(dlg->doctorEdit->text().isEmpty());
            EXPECT_EQ(dlg->heightToSpin->value(), 0);
            EXPECT_EQ(ui.patientList->count(), count(QStringLiteral("patient")));
            ASSERT_NE(ui.patientList->currentItem(), nullptr);
            EXPECT_EQ(ui.patientList->currentItem()->data(Qt::UserRole).toInt(), code);
            EXPECT_EQ(ui.nameEdit->text(), name);
            EXPECT_FALSE(labelRed());
        }
    }
}

TEST_F(PatientPanelTest, DeletesAskWithTheExactTexts)
{
    const qint32 a = addPatient(QStringLiteral("Aladár"), QStringLiteral("Első"));
    const qint32 b = addPatient(QStringLiteral("Berta"), QStringLiteral("Második"));
    const qint32 c = addPatient(QStringLiteral("Cecil"), QStringLiteral("Marad"));
    addEcg(a, QDateTime(QDate(2020, 1, 1), QTime(1, 0)));
    addEcg(b, QDateTime(QDate(2020, 1, 2), QTime(1, 0)));
    const qint32 r1 = addEcg(c, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 5)));
    const qint32 r2 = addEcg(c, QDateTime(QDate(2024, 5, 2), QTime(11, 0, 0)));
    const qint32 r3 = addEcg(c, QDateTime(QDate(2024, 5, 3), QTime(12, 0, 0)));
    // This fourth recording of Cecil is the newest, so it takes row 0 of the recording list.
    addEcg(c, QDateTime(QDate(2024, 5, 4), QTime(13, 0, 0)), {}, r1);
    load();

    // Nobody selected: a word on what to select, nothing deleted.
    ui.patientList->setFocus();
    // No patient is selected, so only the hint appears.
    panel->deleteSelection();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Nincs kijelölt páciens!")});
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
    dialogs.clear();

    // The selected patients, also when the focus is elsewhere (the recording
    // list, nothing selected in it).
    ui.patientList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    ui.patientList->item(1)->setSelected(true);
    panel->showSelectedPatient();
    ui.recordingList->setFocus();
    ASSERT_FALSE(ui.patientList->hasFocus());
    answers = {DialogResult::No};
    panel->deleteSelection();
    // The question names whom it deletes, and Enter answers "Nem".
    ASSERT_EQ(dialogTexts(),
              QStringList{QStringLiteral("Valóban visszavonhatatlanul törli a kijelölt 2 páciens minden adatát?"
                                         "\n\nAladár Első\nBerta Második")});
    // The default button is No, so pressing Enter declines the deletion.
    EXPECT_EQ(dialogs.back().defaultButton, unsigned(DialogButton::No));
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
    answers = {DialogResult::Yes};
    panel->deleteSelection();
    EXPECT_EQ(count(QStringLiteral("patient")), 1);
    // Aladár and Berta go with their recordings: of six recordings, Cecil's four remain.
    EXPECT_EQ(count(QStringLiteral("ecg")), 4);
    EXPECT_EQ(texts(ui.patientList), QStringList{QStringLiteral("Cecil Marad")});
    EXPECT_TRUE(ui.nameEdit->text().isEmpty());

    // Recordings, in parameter-file mode.
    const QString ini = testenv::freshDir(QStringLiteral("param")) + QStringLiteral("/adat.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A parameter file with zero recordings; after the deletion it must list the two deleted
        // recordings.
        f.write("[Main]\r\nFelvetelDB=0\r\n");
    }
    host.fromParamFile = true;
    host.paramFile = ini;
    clickRow(0);
    ASSERT_EQ(ui.recordingList->count(), 4);
    // Newest first: rows 1..3 are r3, r2, r1.
    ui.recordingList->item(1)->setSelected(true);
    ui.recordingList->item(3)->setSelected(true);
    dialogs.clear();
    answers = {DialogResult::Yes};
    panel->deleteSelection();
    ASSERT_EQ(dialogs.size(), 1u);
    const QStringList lines = dialogs.back().text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Valóban visszavonhatatlanul törli a páciens kijelölt 2  adatát?"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Cecil Marad"));
    // The two chosen recordings by their dates, without the severity digit.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("2024-05-03 12:00:00"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("2024-05-01 10:20:05"))) << lines[4].toStdString();
    EXPECT_EQ(dialogs.back().defaultButton, unsigned(DialogButton::No));
    EXPECT_EQ(count(QStringLiteral("ecg")), 2);
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg where kutyuid=?"), {r1}), "0");
    IniFile f(ini);
    // The file records the count and one Felvetel entry per deleted recording, in list order, with
    // the date written in dotted form.
    EXPECT_EQ(f.readInteger(u"Main", u"FelvetelDB", 0), 2);
    EXPECT_EQ(f.readString(u"Paciens1", u"Felvetel1", {}), "(2024.05.03.12:00:00)");
    EXPECT_EQ(f.readString(u"Paciens1", u"Felvetel2", {}), "(2024.05.01.10:20:05)");
    EXPECT_EQ(ui.recordingList->count(), 2);
    EXPECT_EQ(ui.recordingCountLabel->text(), "2");
    (void)r2;
}

TEST_F(PatientPanelTest, FailedRecordingDeleteRemovesNothingAndWritesNoParameterFile)
{
    const qint32 p = addPatient(QStringLiteral("Hiba"), QStringLiteral("Hedvig"));
    addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(1, 0)));
    addEcg(p, QDateTime(QDate(2024, 5, 2), QTime(1, 0)));
    const qint32 last = addEcg(p, QDateTime(QDate(2024, 4, 30), QTime(1, 0)));
    // The database is set to refuse deleting `last`, the oldest recording, which is therefore
    // listed last.
    failDeleteOfEcg(last);
    const QString ini = testenv::freshDir(QStringLiteral("param")) + QStringLiteral("/adat.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFelvetelDB=4\r\n");
    }
    host.fromParamFile = true;
    host.paramFile = ini;
    load();
    clickRow(0);
    ui.recordingList->selectAll();
    answers = {DialogResult::Yes};
    panel->deleteSelection();
    ASSERT_EQ(dialogs.size(), 2u);
    // One confirmation names all three selected recordings; the second dialog reports the database
    // error.
    EXPECT_TRUE(dialogs[0].text.startsWith(QStringLiteral("Valóban visszavonhatatlanul törli a páciens kijelölt 3  adatát?\n\nHiba Hedvig\n")));
    EXPECT_TRUE(dialogs[1].text.contains(QStringLiteral("refused by the test")));
    // Because the refused row makes the deletion fail, none of the three recordings is removed,
    // the list is unchanged and the parameter file is left byte for byte as written.
    EXPECT_EQ(count(QStringLiteral("ecg")), 3);
    EXPECT_EQ(ui.recordingList->count(), 3);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Main]\r\nFelvetelDB=4\r\n"));
}

TEST_F(PatientPanelTest, ExitOnlyAfterStartAndConfirmed)
{
    // Before the program has started, confirmExit neither asks nor closes.
    panel->confirmExit();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(host.closed, 0);

    ProgramStarted = true;
    answers = {DialogResult::No};
    panel->confirmExit();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Valóban kilép?")});
    EXPECT_EQ(host.closed, 0);
    answers = {DialogResult::Yes};
    panel->confirmExit();
    EXPECT_EQ(host.closed, 1);

    // In read-only mode the window closes even though ProgramStarted is false.
    ProgramStarted = false;
    ReadOnlyMode = true;
    answers = {DialogResult::Yes};
    panel->confirmExit();
    EXPECT_EQ(host.closed, 2);
}

TEST_F(PatientPanelTest, WidgetsReachTheHandlers)
{
    addPatient(QStringLiteral("Kattintott"), QStringLiteral("Kornél"));
    // This is the only test that wires the widgets, so here the panel must react to signals alone.
    panel->connectWidgets();
    load();
    // Changing the current row through the widget alone must fill the name fields.
    ui.patientList->setCurrentRow(0);
    EXPECT_EQ(ui.nameEdit->text(), "Kattintott");
    ui.newPatientButton->click();
    EXPECT_TRUE(panel->m_insertMode);
    // Cancel leaves edit mode and restores the selected patient's fields.
    ui.cancelButton->click();
    EXPECT_TRUE(ui.saveButton->isHidden());
    EXPECT_EQ(ui.nameEdit->text(), "Kattintott");
    ProgramStarted = true;
    answers = {DialogResult::No};
    // The exit action goes through the same confirmation as confirmExit.
    ui.exitAction->trigger();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Valóban kilép?")});
}
