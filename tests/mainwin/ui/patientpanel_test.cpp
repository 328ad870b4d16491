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

struct FakeHost : PatientPanelHost
{
    bool linkUp = false, newProtocol = false, paramFileMode = false, active = true;
    QString paramFile;
    int closed = 0;
    bool LinkUp() const override { return linkUp; }
    bool NewProtocol() const override { return newProtocol; }
    bool ParamFileMode() const override { return paramFileMode; }
    QString ParamFilePath() const override { return paramFile; }
    bool MainWindowActive() const override { return active; }
    void CloseMainWindow() override { ++closed; }
};

QStringList texts(QListWidget *lb)
{
    QStringList out;
    for (int i = 0; i < lb->count(); ++i)
        out << lb->item(i)->text();
    return out;
}

} // namespace

class PatientPanelTest : public PatientDbTest
{
protected:
    void SetUp() override
    {
        PatientDbTest::SetUp();
        resetSettingsGlobals();
        resetTextTables();
        resetDateFormats();
        ProgramStarted = false;
        RPatInt = 0;
        DoctorName = QStringLiteral("Dr. Alapértelmezett");
        // Scripted answers first, then what a user leaving the dialog alone would answer.
        sirmon::setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return firstButtonResult(r.buttons);
        });
        ui.setupUi(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        panel = std::make_unique<PatientPanel>(ui, *dm, host);
    }
    void TearDown() override
    {
        panel.reset();
        ReadOnlyMode = false;
        ProgramStarted = false;
        PatientDbTest::TearDown();
    }

    void load()
    {
        panel->LoadPatientList(0);
    }
    void clickRow(int row)
    {
        ui.PaciensLB->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        panel->PaciensLBClick();
    }
    int rowOf(const QString &text)
    {
        return texts(ui.PaciensLB).indexOf(text);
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
        return ui.paciensdblabel->palette().color(QPalette::WindowText) == QColor(Qt::red);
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
    panel->FInsertMode = true;
    ui.EkgLB->addItem(QStringLiteral("régi"));
    EXPECT_EQ(panel->LoadPatientList(0), 2);
    // The query's order (the stored blanks count), the texts trimmed.
    EXPECT_EQ(texts(ui.PaciensLB), (QStringList{QStringLiteral("Ács Ödön"), QStringLiteral("Bíró Emese")}));
    EXPECT_EQ(ui.PaciensLB->item(0)->data(Qt::UserRole).toInt(), a);
    EXPECT_EQ(ui.PaciensLB->item(1)->data(Qt::UserRole).toInt(), b);
    EXPECT_EQ(ui.EkgLB->count(), 0);
    EXPECT_FALSE(panel->FInsertMode);
    EXPECT_EQ(ui.paciensdblabel->text(), "2");
    EXPECT_FALSE(labelRed());
    EXPECT_EQ(panel->LoadPatientList(1), 2);

    // A filter through the dialog: the where-clause is kept and the count turns red.
    PatientFilterDialog *dlg = panel->SetPatientFilterdlg();
    dlg->doctorEdit->setText(QStringLiteral(" dr. teszt "));
    dlg->sexCombo->setCurrentIndex(1);
    dlg->heightFromSpin->setValue(150);
    panel->BuildPatientFilterSql();
    EXPECT_EQ(panel->FPatientFilterSql,
              "where 1=1  and sex=:asex  and height>=:aheightfrom  and upper(doctor) like upper(:aorvos) ");
    load();
    EXPECT_EQ(ui.PaciensLB->count(), 0);
    EXPECT_EQ(ui.paciensdblabel->text(), "0");
    EXPECT_TRUE(labelRed());
    dlg->clearFilter();
    panel->BuildPatientFilterSql();
    EXPECT_TRUE(panel->FPatientFilterSql.isEmpty());
    load();
    EXPECT_FALSE(labelRed());
}

TEST_F(PatientPanelTest, RefreshPicksUpAnotherProgramsPatientAndKeepsTheSelection)
{
    addPatient(QStringLiteral("Bodnár"), QStringLiteral("Béla"));
    const qint32 a = addPatient(QStringLiteral("Zala"), QStringLiteral("Anna"));
    load();
    clickRow(rowOf(QStringLiteral("Zala Anna")));
    ASSERT_EQ(ui.DBE_name->text(), "Zala");

    // Unchanged count: nothing is reloaded (the items stay the same objects).
    QListWidgetItem *first = ui.PaciensLB->item(0);
    panel->PatListRefreshTimerTimer();
    EXPECT_EQ(ui.PaciensLB->item(0), first);

    otherInserts(QStringLiteral("Másik"), QStringLiteral("Program"));

    // Not while another window is active, not while editing.
    host.active = false;
    panel->PatListRefreshTimerTimer();
    EXPECT_EQ(ui.PaciensLB->count(), 2);
    host.active = true;
    panel->EditBtnClick();
    panel->PatListRefreshTimerTimer();
    EXPECT_EQ(ui.PaciensLB->count(), 2);
    panel->CancelBtnClick();

    panel->PatListRefreshTimerTimer();
    EXPECT_EQ(texts(ui.PaciensLB),
              (QStringList{QStringLiteral("Bodnár Béla"), QStringLiteral("Másik Program"), QStringLiteral("Zala Anna")}));
    ASSERT_NE(ui.PaciensLB->currentItem(), nullptr);
    EXPECT_EQ(ui.PaciensLB->currentItem()->data(Qt::UserRole).toInt(), a);
    EXPECT_EQ(ui.PaciensLB->selectedItems().size(), 1);
    EXPECT_TRUE(ui.PaciensLB->currentItem()->isSelected());
    EXPECT_EQ(ui.DBE_name->text(), "Zala");
    EXPECT_EQ(ui.dbe_code->text().toInt(), a);
}

TEST_F(PatientPanelTest, FilterDialogRunsAndCancelKeepsTheQuery)
{
    const QDate today = QDate::currentDate();
    struct R { QString name; QDateTime when; };
    const QList<R> rows = {{QStringLiteral("Ma Reggel"), QDateTime(today, QTime(0, 0, 0))},
                           {QStringLiteral("Ma Este"), QDateTime(today, QTime(23, 59, 59))},
                           {QStringLiteral("Tegnap Este"), QDateTime(today.addDays(-1), QTime(23, 59, 59))},
                           {QStringLiteral("Holnap Reggel"), QDateTime(today.addDays(1), QTime(0, 0, 0))}};
    for (const R &r : rows) {
        const QStringList n = r.name.split(QLatin1Char(' '));
        addEcg(addPatient(n[0], n[1]), r.when);
    }
    load();
    ASSERT_EQ(ui.PaciensLB->count(), 4);

    // A real modal run: "Mai felvételek", then "  OK".
    PatientFilterDialog *dlg = panel->SetPatientFilterdlg();
    QTimer::singleShot(0, dlg, [dlg] {
        dlg->todayButton->click();
        dlg->okButton->click();
    });
    panel->ShowPatientFilter();
    EXPECT_EQ(texts(ui.PaciensLB), (QStringList{QStringLiteral("Ma Este"), QStringLiteral("Ma Reggel")}));
    EXPECT_EQ(ui.PaciensLB->currentRow(), 0);
    EXPECT_EQ(ui.DBE_name->text(), "Ma");
    EXPECT_EQ(ui.dbe_kernev->text(), "Este");
    EXPECT_EQ(ui.EkgLB->count(), 1);

    // "Mégsem" keeps the query, even with the fields changed meanwhile; still reloads and selects item 0.
    ui.PaciensLB->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    QTimer::singleShot(0, dlg, [dlg] {
        dlg->clearButton->click();
        dlg->cancelButton->click();
    });
    panel->ShowPatientFilter();
    EXPECT_EQ(ui.PaciensLB->count(), 2);
    EXPECT_EQ(ui.PaciensLB->currentRow(), 0);
    EXPECT_TRUE(ui.PaciensLB->item(0)->isSelected());
    EXPECT_TRUE(NullableDate(dlg->recordedFromEdit).isNull());   // the dialog keeps what it holds

    // An empty result: nothing selected, no recordings listed.
    panel->runFilterDialog = [](PatientFilterDialog &d) {
        d.doctorEdit->setText(QStringLiteral("senki"));
        return int(QDialog::Accepted);
    };
    panel->ShowPatientFilter();
    EXPECT_EQ(ui.PaciensLB->count(), 0);
    EXPECT_TRUE(ui.PaciensLB->selectedItems().isEmpty());
    EXPECT_EQ(ui.EkgLB->count(), 0);
    EXPECT_TRUE(ui.DBE_name->text().isEmpty());

    // The caption's double click runs the filter only while the list is enabled.
    int runs = 0;
    panel->runFilterDialog = [&runs](PatientFilterDialog &) { ++runs; return int(QDialog::Rejected); };
    panel->InsertBtnClick();
    panel->Label1DblClick();
    EXPECT_EQ(runs, 0);
    panel->CancelBtnClick();
    panel->Label1DblClick();
    EXPECT_EQ(runs, 1);
}

TEST_F(PatientPanelTest, FilterDialogHidesTheUnusedControls)
{
    PatientFilterDialog *dlg = panel->SetPatientFilterdlg();
    dlg->show();
    for (QWidget *w : std::initializer_list<QWidget *>{dlg->codeFromCombo, dlg->codeDashLabel, dlg->codeToCombo,
                                                       dlg->sportCombo, dlg->complaintCombo, dlg->rhythmDiagnosisCombo,
                                                       dlg->depolDiagnosisCombo, dlg->repolDiagnosisCombo})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(dlg->doctorEdit->isVisible());
    EXPECT_EQ(dlg->okButton->text(), "  OK");
    EXPECT_EQ(dlg->cancelButton->text(), "Mégsem");
    // Empty date edits and zero numbers add nothing.
    EXPECT_TRUE(BuildPatientFilterSql(dlg->values()).whereClause.isEmpty());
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
        host.linkUp = c.linkUp;
        host.newProtocol = c.newProtocol;
        panel->SetEditMode(false);
        ui.PaciensLB->clearSelection();
        ui.PaciensLB->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        if (c.selected == 2)
            ui.PaciensLB->item(1)->setSelected(true);
        panel->PaciensLBClick();
        EXPECT_EQ(ui.realtimebtn->isEnabled(), c.realtime);
        EXPECT_EQ(ui.TerhBtn->isEnabled(), c.realtime);
        EXPECT_EQ(ui.GrabDataBtn->isEnabled(), c.grab);
        EXPECT_EQ(!ui.dbe_diagnozis->isHidden(), c.anamnesis);
        EXPECT_TRUE(ui.dbe_comment->isHidden());
        EXPECT_EQ(!ui.DelBtn->isHidden(), c.buttonsShown);
        EXPECT_EQ(!ui.InsertBtn->isHidden(), c.buttonsShown);
        EXPECT_EQ(!ui.EditBtn->isHidden(), c.buttonsShown);
        EXPECT_EQ(ui.EkgLB->count(), c.recordings);
        EXPECT_EQ(ui.ekgdblabel->text(), QString::number(c.recordings));
        EXPECT_TRUE(ui.Exporttovistudump->isEnabled());
        EXPECT_EQ(ui.DBE_name->text(), "Egy");   // the current item's fields
    }
    // A link with an older recorder family leaves the download button alone.
    ReadOnlyMode = false;
    host.linkUp = true;
    host.newProtocol = false;
    ui.GrabDataBtn->setEnabled(false);
    clickRow(0);
    EXPECT_FALSE(ui.GrabDataBtn->isEnabled());
    QString label;
    EkgTypeLabel(6, label);
    EXPECT_EQ(ui.EkgLB->item(0)->text(), QStringLiteral("0 2024-01-02 03:04:05") + label);
    EXPECT_EQ(ui.EkgLB->item(0)->data(Qt::UserRole).toInt(), count(QStringLiteral("ecg")));
}

TEST_F(PatientPanelTest, NewPatientIsSavedWithItsOwnCodeAndSelected)
{
    addPatient(QStringLiteral("Meglévő"), QStringLiteral("Mária"));
    ddl(QStringLiteral("create trigger PATIENT_AI_TEST for PATIENT after insert as "
                       "declare x integer; begin x = gen_id(GEN_PATIENT_CODE, 1); end"));
    load();
    clickRow(0);
    host.newProtocol = true;
    panel->InsertBtnClick();
    EXPECT_TRUE(panel->FInsertMode);
    EXPECT_EQ(ui.dbe_doktor->text(), DoctorName);
    EXPECT_TRUE(ui.DBE_name->text().isEmpty());
    EXPECT_FALSE(ui.realtimebtn->isEnabled());
    EXPECT_FALSE(ui.GrabDataBtn->isEnabled());
    // Edit mode: exactly the Part of the window that edits is open.
    EXPECT_FALSE(ui.OkBtn->isHidden());
    EXPECT_FALSE(ui.CancelBtn->isHidden());
    EXPECT_TRUE(ui.InsertBtn->isHidden() && ui.EditBtn->isHidden() && ui.DelBtn->isHidden());
    EXPECT_TRUE(ui.DBE_name->isEnabled() && ui.dbe_diagnozis->isEnabled() && ui.Dbe_date->isEnabled());
    EXPECT_FALSE(ui.PaciensLB->isEnabled() || ui.EkgLB->isEnabled() || ui.ExitBtn->isEnabled() ||
                 ui.PreferencesBtn->isEnabled() || ui.PrintBtn->isEnabled() || ui.ViewOfflineBtn->isEnabled());
    EXPECT_FALSE(ui.Pciensek1->menuAction()->isEnabled() || ui.Program1->menuAction()->isEnabled() ||
                 ui.Kikapcsols1->isEnabled());

    // An empty name: message 16, nothing written, still editing.
    ui.DBE_anyja->setText(QStringLiteral("Űrlap Anyja"));
    panel->OkBtnClick();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("A nevet ki kell tölteni!")});
    EXPECT_EQ(count(QStringLiteral("patient")), 1);
    EXPECT_FALSE(ui.OkBtn->isHidden());

    ui.DBE_name->setText(QStringLiteral("Ékezetes-Őű"));
    ui.dbe_kernev->setText(QStringLiteral("Próba"));
    ui.dbe_sex2->setCurrentIndex(1);
    ui.dbe_magas->setValue(1172);   // shown as "1,172"
    ui.dbe_suly->setValue(72.5);
    SetNullableDate(ui.Dbe_date, QDate(1961, 7, 4));
    panel->OkBtnClick();
    EXPECT_EQ(dialogs.size(), 1u);

    const qint32 code = value(QStringLiteral("select code from patient where name=?"),
                              {QStringLiteral("Ékezetes-Őű")}).toInt();
    ASSERT_GT(code, 0);
    EXPECT_NE(value(QStringLiteral("select gen_id(GEN_PATIENT_CODE, 0) from rdb$database")).toInt(), code);
    EXPECT_TRUE(ui.OkBtn->isHidden());
    EXPECT_TRUE(ui.PaciensLB->isEnabled());
    ASSERT_NE(ui.PaciensLB->currentItem(), nullptr);
    EXPECT_EQ(ui.PaciensLB->currentItem()->text(), QStringLiteral("Ékezetes-Őű Próba"));
    EXPECT_EQ(ui.PaciensLB->currentItem()->data(Qt::UserRole).toInt(), code);
    EXPECT_EQ(ui.dbe_code->text().toInt(), code);
    EXPECT_EQ(ui.DBE_anyja->text(), QStringLiteral("Űrlap Anyja"));
    EXPECT_EQ(ui.dbe_sex2->currentText(), QStringLiteral("Nő"));
    EXPECT_EQ(value(QStringLiteral("select sex from patient where code=?"), {code}), "N");
    EXPECT_EQ(value(QStringLiteral("select height from patient where code=?"), {code}).toDouble(), 1172.0);
    EXPECT_EQ(NullableDate(ui.Dbe_date), QDate(1961, 7, 4));
    const QString header = value(QStringLiteral("select header from patient where code=?"), {code});
    EXPECT_EQ(header.size(), 64);
    EXPECT_EQ(header, header.toUpper());
    EXPECT_TRUE(header.endsWith(QStringLiteral("202020202020")));
    EXPECT_EQ(ui.dbe_header->text(), header);
    EXPECT_TRUE(value(QStringLiteral("select comment from patient where code=?"), {code}).isEmpty());
    EXPECT_TRUE(value(QStringLiteral("select gdt_id from patient where code=?"), {code}).isEmpty());

    // Without NeedMothersName an empty mother's name is accepted.
    NeedMothersName = false;
    panel->InsertBtnClick();
    ui.DBE_name->setText(QStringLiteral("Anyátlan"));
    panel->OkBtnClick();
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
    NeedMothersName = true;
    panel->InsertBtnClick();
    ui.DBE_name->setText(QStringLiteral("Anyátlan2"));
    panel->OkBtnClick();
    EXPECT_EQ(dialogTexts().last(), QStringLiteral("Az anyja nevét ki kell tölteni!"));
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
}

TEST_F(PatientPanelTest, WeightTypedWithEitherDecimalMarkIsStoredAsTyped)
{
    const qint32 code = addPatient(QStringLiteral("Súlyos"), QStringLiteral("Sándor"));
    load();
    clickRow(0);
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Hungarian, QLocale::Hungary)}) {
        for (const char *typed : {"82,5", "82.5", "7,25"}) {
            SCOPED_TRACE(locale.name().toStdString() + " " + typed);
            ui.dbe_suly->setLocale(locale);
            panel->EditBtnClick();
            ui.dbe_suly->setFocus();
            ui.dbe_suly->selectAll();
            QTest::keyClicks(ui.dbe_suly, QString::fromLatin1(typed));
            panel->OkBtnClick();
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
        w.ExecSql(QStringLiteral("update patient set comment=?, gdt_id=?, header=?, kutyuid=?, kutyuprofile=?, "
                                 "becenev=? where code=?"),
                  {QStringLiteral("megjegyzés").toUtf8(), QStringLiteral("G1"), oldHeader, 9, 2,
                   QStringLiteral("Szilvi"), code});
        w.ExecSql(QStringLiteral("update patient set header=? where code=?"), {ReadOnlyPatientHeader, ro});
        w.Commit();
    }
    load();
    clickRow(rowOf(QStringLiteral("Szerkesztett Szilvia")));
    panel->EditBtnClick();
    EXPECT_FALSE(panel->FInsertMode);
    ui.dbe_taj->setText(QStringLiteral("987654321"));
    panel->OkBtnClick();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(value(QStringLiteral("select taj from patient where code=?"), {code}), "987654321");
    EXPECT_EQ(value(QStringLiteral("select comment from patient where code=?"), {code}), QStringLiteral("megjegyzés"));
    EXPECT_EQ(value(QStringLiteral("select gdt_id from patient where code=?"), {code}), "G1");
    EXPECT_EQ(value(QStringLiteral("select kutyuid from patient where code=?"), {code}), "9");
    EXPECT_EQ(value(QStringLiteral("select kutyuprofile from patient where code=?"), {code}), "2");
    const QString header = value(QStringLiteral("select header from patient where code=?"), {code});
    EXPECT_EQ(header.left(52), oldHeader.left(52));
    EXPECT_EQ(header.mid(52), "537A696C7669");   // "Szilvi"
    EXPECT_EQ(ui.dbe_header->text(), header);
    EXPECT_EQ(ui.dbe_comment->toPlainText(), QStringLiteral("megjegyzés"));

    // The read-only patient: message 10 and no editing, but it can be deleted.
    clickRow(rowOf(QStringLiteral("Védett Vilma")));
    panel->EditBtnClick();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Ez a rekord nem módosítható")});
    EXPECT_TRUE(ui.OkBtn->isHidden());
    EXPECT_TRUE(ui.PaciensLB->isEnabled());
    ui.PaciensLB->setFocus();
    ASSERT_TRUE(ui.PaciensLB->hasFocus());
    answers = {mrYes};
    panel->DelBtnClick();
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
    PatientFilterDialog *dlg = panel->SetPatientFilterdlg();

    for (const int answer : {int(mrNo), int(mrYes)}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        dlg->doctorEdit->setText(QStringLiteral("szűrt"));
        dlg->heightToSpin->setValue(250);
        panel->BuildPatientFilterSql();
        load();
        ASSERT_EQ(ui.PaciensLB->count(), 2);
        clickRow(1);
        panel->InsertBtnClick();
        const QString name = answer == mrYes ? QStringLiteral("Új Igen") : QStringLiteral("Új Nem");
        ui.DBE_name->setText(name);
        ui.DBE_anyja->setText(QStringLiteral("Anya"));
        dialogs.clear();
        answers = {answer};
        panel->OkBtnClick();
        EXPECT_EQ(dialogTexts(),
                  QStringList{QStringLiteral("A szűrés miatt a páciens nem látható! Megszünteti a szűrést?")});
        const qint32 code = value(QStringLiteral("select code from patient where name=?"), {name}).toInt();
        if (answer == mrNo) {
            EXPECT_EQ(ui.PaciensLB->count(), 2);
            EXPECT_EQ(ui.PaciensLB->currentRow(), 0);
            EXPECT_EQ(ui.DBE_name->text(), "Alfa");
            EXPECT_FALSE(panel->FPatientFilterSql.isEmpty());
        } else {
            EXPECT_TRUE(panel->FPatientFilterSql.isEmpty());
            EXPECT_TRUE(BuildPatientFilterSql(dlg->values()).whereClause.isEmpty());
            EXPECT_TRUE(dlg->doctorEdit->text().isEmpty());
            EXPECT_EQ(dlg->heightToSpin->value(), 0);
            EXPECT_EQ(ui.PaciensLB->count(), count(QStringLiteral("patient")));
            ASSERT_NE(ui.PaciensLB->currentItem(), nullptr);
            EXPECT_EQ(ui.PaciensLB->currentItem()->data(Qt::UserRole).toInt(), code);
            EXPECT_EQ(ui.DBE_name->text(), name);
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
    addEcg(c, QDateTime(QDate(2024, 5, 4), QTime(13, 0, 0)), {}, r1);
    load();

    // Patients are deleted only from the focused list.
    ui.PaciensLB->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    ui.PaciensLB->item(1)->setSelected(true);
    panel->PaciensLBClick();
    ui.EkgLB->setFocus();
    ASSERT_FALSE(ui.PaciensLB->hasFocus());
    panel->DelBtnClick();
    EXPECT_TRUE(dialogs.empty());
    ui.PaciensLB->setFocus();
    answers = {mrNo};
    panel->DelBtnClick();
    // The question names whom it deletes, and Enter answers "Nem".
    ASSERT_EQ(dialogTexts(),
              QStringList{QStringLiteral("Valóban visszavonhatatlanul törli a kijelölt 2 páciens minden adatát?"
                                         "\n\nAladár Első\nBerta Második")});
    EXPECT_EQ(dialogs.back().defaultButton, unsigned(mbNo));
    EXPECT_EQ(count(QStringLiteral("patient")), 3);
    answers = {mrYes};
    panel->DelBtnClick();
    EXPECT_EQ(count(QStringLiteral("patient")), 1);
    EXPECT_EQ(count(QStringLiteral("ecg")), 4);
    EXPECT_EQ(texts(ui.PaciensLB), QStringList{QStringLiteral("Cecil Marad")});
    EXPECT_TRUE(ui.DBE_name->text().isEmpty());

    // Recordings, in parameter-file mode.
    const QString ini = testenv::freshDir(QStringLiteral("param")) + QStringLiteral("/adat.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFelvetelDB=0\r\n");
    }
    host.paramFileMode = true;
    host.paramFile = ini;
    clickRow(0);
    ASSERT_EQ(ui.EkgLB->count(), 4);
    // Newest first: rows 1..3 are r3, r2, r1.
    ui.EkgLB->item(1)->setSelected(true);
    ui.EkgLB->item(3)->setSelected(true);
    dialogs.clear();
    answers = {mrYes};
    panel->DelBtnClick();
    ASSERT_EQ(dialogs.size(), 1u);
    const QStringList lines = dialogs.back().text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Valóban visszavonhatatlanul törli a páciens kijelölt 2  adatát?"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Cecil Marad"));
    // The two chosen recordings by their dates, without the severity digit.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("2024-05-03 12:00:00"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("2024-05-01 10:20:05"))) << lines[4].toStdString();
    EXPECT_EQ(dialogs.back().defaultButton, unsigned(mbNo));
    EXPECT_EQ(count(QStringLiteral("ecg")), 2);
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg where kutyuid=?"), {r1}), "0");
    IniFile f(ini);
    EXPECT_EQ(f.readInteger(u"Main", u"FelvetelDB", 0), 2);
    EXPECT_EQ(f.readString(u"Paciens1", u"Felvetel1", {}), "(2024.05.03.12:00:00)");
    EXPECT_EQ(f.readString(u"Paciens1", u"Felvetel2", {}), "(2024.05.01.10:20:05)");
    EXPECT_EQ(ui.EkgLB->count(), 2);
    EXPECT_EQ(ui.ekgdblabel->text(), "2");
    (void)r2;
}

TEST_F(PatientPanelTest, FailedRecordingDeleteRemovesNothingAndWritesNoParameterFile)
{
    const qint32 p = addPatient(QStringLiteral("Hiba"), QStringLiteral("Hedvig"));
    addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(1, 0)));
    addEcg(p, QDateTime(QDate(2024, 5, 2), QTime(1, 0)));
    const qint32 last = addEcg(p, QDateTime(QDate(2024, 4, 30), QTime(1, 0)));
    failDeleteOfEcg(last);
    const QString ini = testenv::freshDir(QStringLiteral("param")) + QStringLiteral("/adat.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nFelvetelDB=4\r\n");
    }
    host.paramFileMode = true;
    host.paramFile = ini;
    load();
    clickRow(0);
    ui.EkgLB->selectAll();
    answers = {mrYes};
    panel->DelBtnClick();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[0].text.startsWith(QStringLiteral("Valóban visszavonhatatlanul törli a páciens kijelölt 3  adatát?\n\nHiba Hedvig\n")));
    EXPECT_TRUE(dialogs[1].text.contains(QStringLiteral("refused by the test")));
    EXPECT_EQ(count(QStringLiteral("ecg")), 3);
    EXPECT_EQ(ui.EkgLB->count(), 3);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Main]\r\nFelvetelDB=4\r\n"));
}

TEST_F(PatientPanelTest, ExitOnlyAfterStartAndConfirmed)
{
    panel->ExitBtnClick();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(host.closed, 0);

    ProgramStarted = true;
    answers = {mrNo};
    panel->ExitBtnClick();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Valóban kilép?")});
    EXPECT_EQ(host.closed, 0);
    answers = {mrYes};
    panel->ExitBtnClick();
    EXPECT_EQ(host.closed, 1);

    ProgramStarted = false;
    ReadOnlyMode = true;
    answers = {mrYes};
    panel->ExitBtnClick();
    EXPECT_EQ(host.closed, 2);
}

TEST_F(PatientPanelTest, WidgetsReachTheHandlers)
{
    addPatient(QStringLiteral("Kattintott"), QStringLiteral("Kornél"));
    panel->ConnectWidgets();
    load();
    ui.PaciensLB->setCurrentRow(0);
    EXPECT_EQ(ui.DBE_name->text(), "Kattintott");
    ui.InsertBtn->click();
    EXPECT_TRUE(panel->FInsertMode);
    ui.CancelBtn->click();
    EXPECT_TRUE(ui.OkBtn->isHidden());
    EXPECT_EQ(ui.DBE_name->text(), "Kattintott");
    ProgramStarted = true;
    answers = {mrNo};
    ui.Kilepes1->trigger();
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Valóban kilép?")});
}
