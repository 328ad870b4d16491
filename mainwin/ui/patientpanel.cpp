#include "mainwin/ui/patientpanel.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/patientheader.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/timerinterval.h"
#include "core/ui/accentrows.h"
#include "forms/ui/mainwindowui.h"
#include "mainwin/recordinglist.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/patientfilterdialog.h"
#include "mainwin/ui/recordingdelegate.h"
#include "mainwin/severity.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>

namespace sirmon {

namespace {

constexpr int CodeRole = Qt::UserRole;

qint32 codeOf(const QListWidgetItem *item)
{
    return item ? item->data(CodeRole).toInt() : 0;
}

// The selected items' texts in list order.
QStringList selectedTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            texts << list->item(i)->text();
    return texts;
}

// What a delete question names, one per line below it; a long selection
// shows its first lines and how many more there are.
QString namedLines(const QStringList &names)
{
    constexpr int ShownLines = 12;
    QString text = QStringLiteral("\n");
    for (int i = 0; i < names.size() && i < ShownLines; ++i)
        text += QLatin1Char('\n') + names.at(i);
    if (names.size() > ShownLines)
        text += QStringLiteral("\n… (+%1)").arg(names.size() - ShownLines);
    return text;
}

} // namespace

PatientPanel::PatientPanel(MainWindowUi &ui, Database &dm, PatientPanelHost &host, QObject *parent)
    : QObject(parent), ui_(ui), dm_(dm), host_(host), store_(dm)
{
    MakeDateEditNullable(ui_.Dbe_date);
    // A child, so the window's components can be found by name; as a member
    // it goes before its parent does.
    PatListRefreshTimer.setParent(this);
    // Rows tall enough for the accents on capitals (Ő, Ű, Á).
    ui_.PaciensLB->setItemDelegate(new AccentRowDelegate(ui_.PaciensLB));
    if (!qobject_cast<RecordingItemDelegate *>(ui_.EkgLB->itemDelegate()))
        ui_.EkgLB->setItemDelegate(new RecordingItemDelegate(ui_.EkgLB));
    connect(&PatListRefreshTimer, &QTimer::timeout, this, &PatientPanel::PatListRefreshTimerTimer);
    SetRefreshInterval(RPatInt);
    SetEditMode(false);
}

PatientPanel::~PatientPanel() = default;

PatientFilterDialog *PatientPanel::CreateFilterDialog()
{
    if (!filterDlg_)
        filterDlg_ = new PatientFilterDialog(ui_.PaciensLB->window());
    return filterDlg_;
}

void PatientPanel::ConnectWidgets()
{
    connect(ui_.PaciensLB, &QListWidget::itemSelectionChanged, this, [this] {
        if (!filling_)
            PaciensLBClick();
    });
    connect(ui_.PaciensLB, &QListWidget::itemDoubleClicked, this, &PatientPanel::PaciensLBDblClick);
    connect(ui_.InsertBtn, &QToolButton::clicked, this, &PatientPanel::InsertBtnClick);
    connect(ui_.EditBtn, &QToolButton::clicked, this, &PatientPanel::EditBtnClick);
    connect(ui_.OkBtn, &QToolButton::clicked, this, &PatientPanel::OkBtnClick);
    connect(ui_.CancelBtn, &QToolButton::clicked, this, &PatientPanel::CancelBtnClick);
    connect(ui_.DelBtn, &QToolButton::clicked, this, &PatientPanel::DelBtnClick);
    connect(ui_.ExitBtn, &QToolButton::clicked, this, &PatientPanel::ExitBtnClick);
    connect(ui_.UjPaciens1, &QAction::triggered, this, &PatientPanel::InsertBtnClick);
    connect(ui_.PaciensModositas1, &QAction::triggered, this, &PatientPanel::EditBtnClick);
    connect(ui_.PaciensTorles1, &QAction::triggered, this, &PatientPanel::DelBtnClick);
    connect(ui_.AdatokTorlese1, &QAction::triggered, this, &PatientPanel::DelBtnClick);
    connect(ui_.Kilepes1, &QAction::triggered, this, &PatientPanel::ExitBtnClick);
    ui_.Label1->installEventFilter(this);
}

bool PatientPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui_.Label1 && event->type() == QEvent::MouseButtonDblClick) {
        Label1DblClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PatientPanel::showDbError(const DbError &e)
{
    WriteDebugLog(QStringLiteral("patient list: ") + e.message());
    ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
}

// ---- list ------------------------------------------------------------------

int PatientPanel::LoadPatientList(int Mode)
{
    if (Mode == 1) {
        try {
            return store_.CountNames();
        } catch (const DbError &e) {
            // A tick must not pile up error dialogs: the list stays as it is.
            WriteDebugLog(QStringLiteral("patient count failed: ") + e.message());
            return ui_.PaciensLB->count();
        }
    }
    FInsertMode = false;
    QList<PatientNameRow> rows;
    bool failed = false;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        rows = store_.LoadNames();
    } catch (const DbError &e) {
        failed = true;
        error = e.message();
    }
    QApplication::restoreOverrideCursor();

    QListWidget *lb = ui_.PaciensLB;
    filling_ = true;
    lb->setUpdatesEnabled(false);
    lb->clear();
    ui_.EkgLB->clear();
    for (const PatientNameRow &r : rows) {
        auto *item = new QListWidgetItem(r.name.trimmed() + QLatin1Char(' ') + r.firstName.trimmed());
        item->setData(CodeRole, r.code);
        lb->addItem(item);
    }
    lb->setUpdatesEnabled(true);
    filling_ = false;

    ui_.paciensdblabel->setText(QString::number(lb->count()));
    QPalette pal = ui_.paciensdblabel->palette();
    pal.setColor(QPalette::WindowText, FPatientFilterSql.isEmpty()
                     ? QApplication::palette(ui_.paciensdblabel).color(QPalette::WindowText)
                     : QColor(Qt::red));
    ui_.paciensdblabel->setPalette(pal);
    if (failed)
        showDbError(DbError(error));
    return int(rows.size());
}

void PatientPanel::BuildPatientFilterSql()
{
    PatientListQuery q = sirmon::BuildPatientFilterSql(SetPatientFilterdlg()->values());
    FPatientFilterSql = q.whereClause;
    store_.SetListQuery(std::move(q));
}

void PatientPanel::ShowPatientFilter()
{
    PatientFilterDialog *dlg = SetPatientFilterdlg();
    const int result = runFilterDialog ? runFilterDialog(*dlg) : dlg->exec();
    if (result == QDialog::Accepted)
        BuildPatientFilterSql();
    ClearPatientFields();
    LoadPatientList(0);
    if (ui_.PaciensLB->count() > 0) {
        selectRow(0);
        PaciensLBClick();
    }
}

void PatientPanel::Label1DblClick()
{
    if (ui_.PaciensLB->isEnabled())
        ShowPatientFilter();
}

void PatientPanel::PaciensLBDblClick()
{
    RefreshPatientList();
}

void PatientPanel::RefreshPatientList()
{
    if (LoadPatientList(1) == ui_.PaciensLB->count())
        return;
    ReloadKeepingPatient();
}

void PatientPanel::ReloadKeepingPatient()
{
    const qint32 code = codeOf(ui_.PaciensLB->currentItem());
    LoadPatientList(0);
    if (code != 0)
        selectCode(code);
    // Gone or kept, the fields, the recordings and their count agree again.
    PaciensLBClick();
}

void PatientPanel::PatListRefreshTimerTimer()
{
    PatListRefreshTimer.stop();
    if (host_.MainWindowActive() && !ui_.EditBtn->isHidden())
        RefreshPatientList();
    if (refreshSeconds_ >= 1)
        PatListRefreshTimer.start();
}

void PatientPanel::RestartTimer()
{
    if (PatListRefreshTimer.isActive()) {
        PatListRefreshTimer.stop();
        PatListRefreshTimer.start();
    }
}

void PatientPanel::SetRefreshInterval(int seconds)
{
    refreshSeconds_ = seconds;
    PatListRefreshTimer.stop();
    if (seconds >= 1) {
        PatListRefreshTimer.setInterval(TimerIntervalMs(seconds));
        PatListRefreshTimer.start();
    }
}

void PatientPanel::selectRow(int row)
{
    filling_ = true;
    ui_.PaciensLB->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    filling_ = false;
}

bool PatientPanel::selectCode(qint32 code)
{
    for (int i = 0; i < ui_.PaciensLB->count(); ++i)
        if (codeOf(ui_.PaciensLB->item(i)) == code) {
            selectRow(i);
            return true;
        }
    return false;
}

bool PatientPanel::SelectPatient(qint32 code)
{
    filling_ = true;
    ui_.PaciensLB->clearSelection();
    filling_ = false;
    ClearPatientFields();
    if (!selectCode(code))
        return false;
    ui_.PaciensLB->scrollToItem(ui_.PaciensLB->currentItem());
    PaciensLBClick();
    return true;
}

void PatientPanel::SelectFirstPatient()
{
    if (ui_.PaciensLB->count() == 0)
        return;
    selectRow(0);
    PaciensLBClick();
}

qint32 PatientPanel::currentCode() const
{
    return codeOf(ui_.PaciensLB->currentItem());
}

QList<qint32> PatientPanel::selectedCodes(QListWidget *list) const
{
    QList<qint32> codes;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            codes << codeOf(list->item(i));
    return codes;
}

void PatientPanel::showCurrentPatient()
{
    if (!ui_.PaciensLB->currentItem())
        return;
    try {
        if (const auto p = store_.ReadPatient(currentCode()))
            ShowPatientFields(*p);
    } catch (const DbError &e) {
        showDbError(e);
    }
}

void PatientPanel::setAnamnesisVisible(bool visible)
{
    ui_.AnamnezisLabel->setVisible(visible);
    ui_.dbe_diagnozis->setVisible(visible);
}

void PatientPanel::disableMeasurementButtons()
{
    ui_.realtimebtn->setEnabled(false);
    ui_.TerhBtn->setEnabled(false);
    if (host_.NewProtocol())
        ui_.GrabDataBtn->setEnabled(false);
}

void PatientPanel::PaciensLBClick()
{
    RestartTimer();
    ui_.ekgdblabel->setText(QStringLiteral("0"));
    ui_.EkgLB->clear();
    ClearPatientFields();

    const int selected = int(ui_.PaciensLB->selectedItems().size());
    if (selected >= 1)
        showCurrentPatient();

    ui_.realtimebtn->setEnabled(selected == 1);
    ui_.TerhBtn->setEnabled(selected == 1);
    if (ReadOnlyMode) {
        ui_.realtimebtn->setEnabled(false);
        ui_.TerhBtn->setEnabled(false);
        ui_.DelBtn->hide();
        ui_.InsertBtn->hide();
        ui_.EditBtn->hide();
    }
    if (!host_.LinkUp())
        ui_.GrabDataBtn->setEnabled(!ReadOnlyMode);
    else if (host_.NewProtocol())
        ui_.GrabDataBtn->setEnabled(selected == 1);

    setAnamnesisVisible(selected < 2);
    ui_.VelemenyLabel->hide();
    ui_.dbe_comment->hide();
    setPopupItems();

    if (selected < 2 && ui_.PaciensLB->currentItem())
        FillRecordingList(currentCode());
}

void PatientPanel::setPopupItems()
{
    for (QAction *a : {ui_.Adatokkldselevlbenjpg1, ui_.Adatokkldselevlbenpdf1, ui_.AdatokexportlsaPDFbe1})
        a->setEnabled(false);
    ui_.Exporttovistudump->setEnabled(true);
}

void PatientPanel::FillRecordingList(qint32 patientCode)
{
    QList<RecordingListRow> rows;
    try {
        rows = LoadRecordingList(dm_, patientCode);
    } catch (const DbError &e) {
        showDbError(e);
    }
    QListWidget *lb = ui_.EkgLB;
    if (auto *d = qobject_cast<RecordingItemDelegate *>(lb->itemDelegate()))
        d->setShowSeverity(ShowSeverity);
    const SeverityWeights weights = CurrentSeverityWeights();
    lb->setUpdatesEnabled(false);
    lb->clear();
    for (const RecordingListRow &r : rows) {
        auto *item = new QListWidgetItem;
        setRecordingItemText(item, RecordingListText(r, weights));
        item->setData(CodeRole, r.code);
        lb->addItem(item);
    }
    lb->setUpdatesEnabled(true);
    ui_.ekgdblabel->setText(QString::number(lb->count()));
}

// ---- fields ----------------------------------------------------------------

void PatientPanel::ShowPatientFields(const PatientRecord &p)
{
    ui_.DBE_name->setText(p.name);
    ui_.dbe_kernev->setText(p.firstName);
    ui_.DBE_anyja->setText(p.mother);
    SetNullableDate(ui_.Dbe_date, p.born);
    const int sex = IndexOfSexLetter(p.sex);
    ui_.dbe_sex2->setCurrentIndex(sex);
    ui_.dbe_sex->setCurrentIndex(sex);
    ui_.dbe_taj->setText(p.taj);
    ui_.dbe_magas->setValue(int(std::nearbyint(p.height)));
    ui_.dbe_suly->setValue(p.weight);
    ui_.dbe_doktor->setText(p.doctor);
    ui_.dbe_diagnozis->setPlainText(p.diagnosis);
    ui_.dbe_comment->setPlainText(p.comment);
    ui_.DBE_becenev->setText(p.displayName);
    ui_.DBE_becenev2->setText(p.displayName2);
    ui_.dbe_code->setText(QString::number(p.code));
    ui_.dbe_header->setText(p.header);
}

void PatientPanel::ClearPatientFields()
{
    for (QLineEdit *e : {ui_.DBE_name, ui_.dbe_kernev, ui_.DBE_anyja, ui_.dbe_taj, ui_.dbe_doktor,
                         ui_.DBE_becenev, ui_.DBE_becenev2, ui_.dbe_code, ui_.dbe_header})
        e->clear();
    SetNullableDate(ui_.Dbe_date, {});
    ui_.dbe_sex2->setCurrentIndex(-1);
    ui_.dbe_sex->setCurrentIndex(-1);
    ui_.dbe_magas->setValue(0);
    ui_.dbe_suly->setValue(0);
    ui_.dbe_diagnozis->clear();
    ui_.dbe_comment->clear();
}

PatientInput PatientPanel::fieldsInput() const
{
    PatientInput in;
    in.name = ui_.DBE_name->text();
    in.firstName = ui_.dbe_kernev->text();
    in.mother = ui_.DBE_anyja->text();
    in.born = NullableDate(ui_.Dbe_date);
    in.sex = SexLetterOfIndex(ui_.dbe_sex2->currentIndex());
    in.taj = ui_.dbe_taj->text();
    in.height = ui_.dbe_magas->value();
    in.weight = ui_.dbe_suly->value();
    in.doctor = ui_.dbe_doktor->text();
    in.diagnosis = ui_.dbe_diagnozis->toPlainText();
    in.displayName = ui_.DBE_becenev->text();
    in.displayName2 = ui_.DBE_becenev2->text();
    return in;
}

void PatientPanel::SetEditMode(bool on)
{
    ui_.OkBtn->setVisible(on);
    ui_.CancelBtn->setVisible(on);
    ui_.InsertBtn->setVisible(!on);
    ui_.EditBtn->setVisible(!on);
    ui_.DelBtn->setVisible(!on);
    for (QWidget *w : std::initializer_list<QWidget *>{ui_.DBE_name, ui_.dbe_kernev, ui_.DBE_anyja, ui_.Dbe_date,
                                                       ui_.dbe_sex2, ui_.dbe_taj, ui_.dbe_magas, ui_.dbe_suly,
                                                       ui_.dbe_doktor, ui_.dbe_diagnozis})
        w->setEnabled(on);
    for (QWidget *w : std::initializer_list<QWidget *>{ui_.PaciensLB, ui_.EkgLB, ui_.ExitBtn, ui_.PreferencesBtn,
                                                       ui_.PrintBtn, ui_.ViewOfflineBtn, ui_.GrabDataBtn})
        w->setEnabled(!on);
    ui_.Kikapcsols1->setEnabled(!on);
    ui_.Pciensek1->menuAction()->setEnabled(!on);
    ui_.Program1->menuAction()->setEnabled(!on);
}

// ---- editing ---------------------------------------------------------------

void PatientPanel::InsertBtnClick()
{
    FInsertMode = true;
    ClearPatientFields();
    ui_.dbe_doktor->setText(DoctorName);
    disableMeasurementButtons();
    SetEditMode(true);
    ui_.DBE_name->setFocus();
}

void PatientPanel::EditBtnClick()
{
    FInsertMode = false;
    if (ui_.dbe_header->text().trimmed() == ReadOnlyPatientHeader) {
        ShowMessageDlg(MessageTable[10], MsgDlgType::Information, mbOK);
        return;
    }
    // Without a patient in the fields there is nothing to change.
    if (ui_.PaciensLB->count() == 0 || ui_.dbe_code->text().isEmpty())
        return;
    disableMeasurementButtons();
    SetEditMode(true);
    ui_.DBE_name->setFocus();
}

void PatientPanel::CancelBtnClick()
{
    RestartTimer();
    ClearPatientFields();
    if (!ui_.PaciensLB->selectedItems().isEmpty())
        showCurrentPatient();
    SetEditMode(false);
    ui_.PaciensLB->setFocus();
}

void PatientPanel::OkBtnClick()
{
    RestartTimer();
    const PatientInput input = fieldsInput();
    if (const int message = ValidatePatientInput(input, NeedMothersName)) {
        ShowMessageDlg(MessageTable[message], MsgDlgType::Error, mbOK);
        return;
    }
    qint32 code = 0;
    try {
        if (FInsertMode) {
            code = store_.InsertPatient(input);
        } else {
            code = ui_.dbe_code->text().toInt();
            store_.UpdatePatient(code, input);
        }
    } catch (const DbError &e) {
        WriteDebugLog(QStringLiteral("saving the patient failed: ") + e.message());
        ShowMessageDlg(QStringLiteral("You shouldn't see this error!"), MsgDlgType::Error, mbOK);
        return;
    }
    ui_.dbe_code->setText(QString::number(code));
    // The header goes in before the list shows the patient again, so that the
    // fields never show a header the database no longer holds.
    try {
        store_.UpdateHeaderAfterSave(code, input);
    } catch (const DbError &e) {
        showDbError(e);
    }

    SetEditMode(false);
    ui_.PaciensLB->setFocus();
    LoadPatientList(0);
    selectCode(code);
    if (currentCode() != code) {
        if (ShowMessageDlg(MessageTable[187], MsgDlgType::Confirmation, mbYes | mbNo) == mrYes) {
            SetPatientFilterdlg()->clearFilter();
            BuildPatientFilterSql();
            LoadPatientList(0);
            selectCode(code);
        } else if (ui_.PaciensLB->count() > 0) {
            selectRow(0);
        }
    }
    PaciensLBClick();
}

void PatientPanel::DelBtnClick()
{
    const QList<qint32> recordings = selectedCodes(ui_.EkgLB);
    const QList<qint32> patients = selectedCodes(ui_.PaciensLB);
    if (recordings.isEmpty() && !patients.isEmpty() && ui_.PaciensLB->hasFocus()) {
        const QString question = MessageTable[24] + QLatin1Char(' ') + QString::number(patients.size()) +
            QLatin1Char(' ') + MessageTable[25] + namedLines(selectedTexts(ui_.PaciensLB));
        if (ShowMessageDlgDefault(question, MsgDlgType::Confirmation, mbYes | mbNo, mbNo) != mrYes)
            return;
        const DeleteOutcome out = store_.DeletePatients(patients);
        LoadPatientList(0);
        ClearPatientFields();
        if (!out.ok())
            ShowMessageDlg(out.error, MsgDlgType::Error, mbOK);
    } else if (!recordings.isEmpty()) {
        QStringList named;
        if (const QListWidgetItem *patient = ui_.PaciensLB->currentItem())
            named << patient->text();
        for (const QString &recording : selectedTexts(ui_.EkgLB))
            named << RecordingItemDelegate::drawnParts(recording, false).rest.trimmed();
        const QString question = MessageTable[26] + QLatin1Char(' ') + QString::number(recordings.size()) +
            QLatin1Char(' ') + MessageTable[27] + namedLines(named);
        if (ShowMessageDlgDefault(question, MsgDlgType::Confirmation, mbYes | mbNo, mbNo) != mrYes)
            return;
        const DeleteOutcome out =
            store_.DeleteRecordings(recordings, host_.ParamFileMode() ? host_.ParamFilePath() : QString());
        if (!out.ok())
            ShowMessageDlg(out.error, MsgDlgType::Error, mbOK);
        PaciensLBClick();
    }
}

void PatientPanel::ExitBtnClick()
{
    if (!ProgramStarted && !ReadOnlyMode)
        return;
    if (ShowMessageDlg(MessageTable[15], MsgDlgType::Confirmation, mbYes | mbNo) == mrNo)
        return;
    CloseDebugLog();
    host_.CloseMainWindow();
}

} // namespace sirmon
