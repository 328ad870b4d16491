/*
 * Runs the main window's patient side: the patient list, the patient form and the recording list
 * of the selected patient. Names come from m_store under the current filter query. Selecting a
 * patient fills the fields and recordings through showSelectedPatient. The edit, save, cancel and
 * delete actions switch the form through setEditMode and reload the list. m_filling mutes
 * selection handling while code refills or reselects the list. m_selectionRuns lets a click on an
 * already selected row still count as a selection. A timer reloads the list when the stored
 * patient count changes.
 */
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

#include "mainwin/ui/listcoderole.h"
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

// The selected items' texts in list order.
QStringList selectedTexts(const QListWidget *list)
{
    // Reads isSelected on each row rather than selectedItems(), so the names come out in list
    // order and not in the order they were picked.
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
    // With 15 names the text is a blank line, then 12 names, each on its own line, then "… (+3)".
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
    : QObject(parent), m_ui(ui), m_database(dm), m_host(host), m_store(dm)
{
    // The birth date must be able to show "no date" for patients without one.
    makeDateEditNullable(m_ui.birthDateEdit);
    // A child, so the window's components can be found by name; as a member
    // it goes before its parent does.
    patientRefreshTimer.setParent(this);
    // Rows tall enough for the accents on capitals (Ő, Ű, Á).
    m_ui.patientList->setItemDelegate(new AccentRowDelegate(m_ui.patientList));
    // A delegate already set on the recording list is kept, so there is only ever one
    // RecordingItemDelegate for fillRecordingList to configure.
    if (!qobject_cast<RecordingItemDelegate *>(m_ui.recordingList->itemDelegate()))
        m_ui.recordingList->setItemDelegate(new RecordingItemDelegate(m_ui.recordingList));
    connect(&patientRefreshTimer, &QTimer::timeout, this, &PatientPanel::refreshPatientsOnTimer);
    // Starts the refresh timer unless RPatInt is below 1.
    setRefreshInterval(RPatInt);
    // The panel starts out in browse mode, with the list enabled and the fields read-only.
    setEditMode(false);
}

PatientPanel::~PatientPanel() = default;

PatientFilterDialog *PatientPanel::createFilterDialog()
{
    if (!m_filterDialog)
        m_filterDialog = new PatientFilterDialog(m_ui.patientList->window());
    return m_filterDialog;
}

void PatientPanel::connectWidgets()
{
    // Selections made by code under m_filling skip this handler; those callers call
    // showSelectedPatient themselves when they need it.
    connect(m_ui.patientList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            showSelectedPatient();
    });
    // A click on the patient already selected changes no selection, yet it
    // is the user's "this patient" as much as any other: its rule runs too.
    m_ui.patientList->viewport()->installEventFilter(this);
    // Compares the counters taken before and after the click. If a press finds m_selectionRuns at
    // 5 and the selection change runs showSelectedPatient (making it 6), the click is skipped. If
    // the counter is still 5, nothing ran yet, so the click runs it.
    connect(m_ui.patientList, &QListWidget::itemClicked, this, [this] {
        if (m_selectionRuns == m_selectionRunsAtPress)
            showSelectedPatient();
    });
    connect(m_ui.patientList, &QListWidget::itemDoubleClicked, this, &PatientPanel::refreshPatientsOnDoubleClick);
    connect(m_ui.newPatientButton, &QToolButton::clicked, this, &PatientPanel::startNewPatient);
    connect(m_ui.editButton, &QToolButton::clicked, this, &PatientPanel::startPatientEdit);
    connect(m_ui.saveButton, &QToolButton::clicked, this, &PatientPanel::savePatient);
    connect(m_ui.cancelButton, &QToolButton::clicked, this, &PatientPanel::cancelPatientEdit);
    connect(m_ui.deleteButton, &QToolButton::clicked, this, &PatientPanel::deleteSelection);
    connect(m_ui.exitButton, &QToolButton::clicked, this, &PatientPanel::confirmExit);
    connect(m_ui.newPatientAction, &QAction::triggered, this, &PatientPanel::startNewPatient);
    connect(m_ui.editPatientAction, &QAction::triggered, this, &PatientPanel::startPatientEdit);
    connect(m_ui.deletePatientAction, &QAction::triggered, this, &PatientPanel::deleteSelection);
    connect(m_ui.deleteDataAction, &QAction::triggered, this, &PatientPanel::deleteSelection);
    connect(m_ui.exitAction, &QAction::triggered, this, &PatientPanel::confirmExit);
    // Double-clicking the "patients" caption opens the filter; see eventFilter.
    m_ui.patientsLabel->installEventFilter(this);
}

bool PatientPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.patientsLabel && event->type() == QEvent::MouseButtonDblClick) {
        filterOnLabelDoubleClick();
        // Consumes the double-click so the label does no further handling of it.
        return true;
    }
    if (watched == m_ui.patientList->viewport() && event->type() == QEvent::MouseButtonPress)
        m_selectionRunsAtPress = m_selectionRuns;
    return QObject::eventFilter(watched, event);
}

void PatientPanel::showDbError(const DbError &e)
{
    // Writes the error to the debug log and also shows it in a dialog.
    writeDebugLog(QStringLiteral("patient list: ") + e.message());
    showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
}

// ---- list ------------------------------------------------------------------

int PatientPanel::loadPatientList(int Mode)
{
    // Mode 1 only counts the names the current query would list; the list itself is left as it is.
    if (Mode == 1) {
        try {
            return m_store.countNames();
        } catch (const DbError &e) {
            // A tick must not pile up error dialogs: the list stays as it is.
            writeDebugLog(QStringLiteral("patient count failed: ") + e.message());
            // Returning the count already shown makes refreshPatientList see no change and skip
            // the reload.
            return m_ui.patientList->count();
        }
    }
    // Any reload ends insert mode.
    m_insertMode = false;
    QList<PatientNameRow> rows;
    bool failed = false;
    QString error;
    // The wait cursor is restored before any error dialog appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        rows = m_store.loadNames();
    } catch (const DbError &e) {
        failed = true;
        error = e.message();
    }
    QApplication::restoreOverrideCursor();

    QListWidget *lb = m_ui.patientList;
    // clear() and addItem emit selection changes; m_filling keeps them from reading a patient
    // half-way through the reload.
    m_filling = true;
    lb->setUpdatesEnabled(false);
    lb->clear();
    // The old selection is gone, so its recordings must go too.
    clearRecordingList();
    for (const PatientNameRow &r : rows) {
        // Shows "name firstName", both trimmed; the patient code travels in CodeRole.
        auto *item = new QListWidgetItem(r.name.trimmed() + QLatin1Char(' ') + r.firstName.trimmed());
        item->setData(CodeRole, r.code);
        lb->addItem(item);
    }
    lb->setUpdatesEnabled(true);
    m_filling = false;

    m_ui.patientCountLabel->setText(QString::number(lb->count()));
    QPalette pal = m_ui.patientCountLabel->palette();
    // The count turns red while a filter's where clause is in force and returns to the palette's
    // colour when there is none.
    pal.setColor(QPalette::WindowText, m_patientFilterSql.isEmpty()
                     ? QApplication::palette(m_ui.patientCountLabel).color(QPalette::WindowText)
                     : QColor(Qt::red));
    m_ui.patientCountLabel->setPalette(pal);
    // A failed load leaves the list empty and the count at 0 before the error is shown.
    if (failed)
        showDbError(DbError(error));
    // Returns 0 when the load failed.
    return int(rows.size());
}

void PatientPanel::buildPatientFilterSql()
{
    // The where clause is kept beside the store's query only so that loadPatientList can colour
    // the count.
    PatientListQuery q = sirmon::buildPatientFilterSql(filterDialog()->values());
    m_patientFilterSql = q.whereClause;
    m_store.setListQuery(std::move(q));
}

void PatientPanel::showPatientFilter()
{
    PatientFilterDialog *dlg = filterDialog();
    // When runFilterDialog is set it replaces exec(). Its result is read the same way.
    const int result = runFilterDialog ? runFilterDialog(*dlg) : dlg->exec();
    // A cancelled dialog keeps the previous query. The list is still reloaded and its first row
    // selected.
    if (result == QDialog::Accepted)
        buildPatientFilterSql();
    clearPatientFields();
    loadPatientList(0);
    if (m_ui.patientList->count() > 0) {
        selectRow(0);
        showSelectedPatient();
    }
}

void PatientPanel::filterOnLabelDoubleClick()
{
    if (m_ui.patientList->isEnabled())
        showPatientFilter();
}

void PatientPanel::refreshPatientsOnDoubleClick()
{
    refreshPatientList();
}

void PatientPanel::refreshPatientList()
{
    // Only a change in the count triggers a reload; a list whose count is unchanged is left as it
    // is.
    if (loadPatientList(1) == m_ui.patientList->count())
        return;
    reloadKeepingPatient();
}

void PatientPanel::reloadKeepingPatient()
{
    // Remembers the current patient by code, because the reload replaces every item. Code 0 means
    // there is no patient to find again.
    const qint32 code = codeOf(m_ui.patientList->currentItem());
    loadPatientList(0);
    if (code != 0)
        selectCode(code);
    // Gone or kept, the fields, the recordings and their count agree again.
    showSelectedPatient();
}

void PatientPanel::refreshPatientsOnTimer()
{
    // Stopped while refreshing, so that ticks do not queue up behind a reload or an error dialog.
    patientRefreshTimer.stop();
    // editButton is hidden while the form is in edit mode and under ReadOnlyMode, and no refresh
    // runs in either case.
    if (m_host.mainWindowActive() && !m_ui.editButton->isHidden())
        refreshPatientList();
    // A timer whose interval was set below 1 second is not restarted.
    if (m_refreshSeconds >= 1)
        patientRefreshTimer.start();
}

void PatientPanel::restartTimer()
{
    // Pushes the next tick a full interval away after user activity. A stopped timer stays
    // stopped.
    if (patientRefreshTimer.isActive()) {
        patientRefreshTimer.stop();
        patientRefreshTimer.start();
    }
}

void PatientPanel::setRefreshInterval(int seconds)
{
    m_refreshSeconds = seconds;
    patientRefreshTimer.stop();
    // Any value below 1 turns the automatic refresh off.
    if (seconds >= 1) {
        patientRefreshTimer.setInterval(timerIntervalMs(seconds));
        patientRefreshTimer.start();
    }
}

void PatientPanel::selectRow(int row)
{
    m_filling = true;
    // ClearAndSelect makes this row the only selection. m_filling stops the selection signal from
    // showing it, so callers decide when to call showSelectedPatient.
    m_ui.patientList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_filling = false;
}

bool PatientPanel::selectCode(qint32 code)
{
    // Scans from the top and takes the first row with the code. It returns false when the filter
    // hides the patient or the patient is gone.
    for (int i = 0; i < m_ui.patientList->count(); ++i)
        if (codeOf(m_ui.patientList->item(i)) == code) {
            selectRow(i);
            return true;
        }
    return false;
}

bool PatientPanel::selectPatient(qint32 code)
{
    m_filling = true;
    // The old selection and fields go first. A code that is not found leaves no patient selected
    // and empty fields.
    m_ui.patientList->clearSelection();
    m_filling = false;
    clearPatientFields();
    if (!selectCode(code))
        return false;
    m_ui.patientList->scrollToItem(m_ui.patientList->currentItem());
    showSelectedPatient();
    return true;
}

void PatientPanel::selectFirstPatient()
{
    if (m_ui.patientList->count() == 0)
        return;
    selectRow(0);
    showSelectedPatient();
}

qint32 PatientPanel::currentCode() const
{
    return codeOf(m_ui.patientList->currentItem());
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
    if (!m_ui.patientList->currentItem())
        return;
    try {
        // When the read yields nothing, the fields stay as cleared by the caller.
        if (const auto p = m_store.readPatient(currentCode()))
            showPatientFields(*p);
    } catch (const DbError &e) {
        showDbError(e);
    }
}

void PatientPanel::setAnamnesisVisible(bool visible)
{
    m_ui.anamnesisLabel->setVisible(visible);
    m_ui.anamnesisEdit->setVisible(visible);
}

void PatientPanel::disableMeasurementButtons()
{
    m_ui.realtimeButton->setEnabled(false);
    m_ui.stressTestButton->setEnabled(false);
    // Under the older protocol the download button is left as it is.
    if (m_host.newProtocol())
        m_ui.downloadButton->setEnabled(false);
}

void PatientPanel::clearRecordingList()
{
    m_ui.recordingList->clear();
    m_ui.recordingCountLabel->setText(QStringLiteral("0"));
}

void PatientPanel::updateMeasurementButtons()
{
    // isVisibleTo tests the edit-mode state even before the window is shown. While saving is
    // possible, the buttons stay as disableMeasurementButtons left them.
    if (m_ui.saveButton->isVisibleTo(m_ui.saveButton->parentWidget()))
        return;
    const int selected = int(m_ui.patientList->selectedItems().size());
    m_ui.realtimeButton->setEnabled(selected == 1 && !ReadOnlyMode);
    m_ui.stressTestButton->setEnabled(selected == 1 && !ReadOnlyMode);
    // With no link up, download depends only on ReadOnlyMode. With the link up and the new
    // protocol, it needs exactly one patient selected; under the older protocol the button is left
    // unchanged.
    if (!m_host.linkUp())
        m_ui.downloadButton->setEnabled(!ReadOnlyMode);
    else if (m_host.newProtocol())
        m_ui.downloadButton->setEnabled(selected == 1);
}

void PatientPanel::showSelectedPatient()
{
    // Counts each run for the click check in connectWidgets.
    ++m_selectionRuns;
    restartTimer();
    clearRecordingList();
    clearPatientFields();

    const int selected = int(m_ui.patientList->selectedItems().size());
    // With several patients selected, the fields show the current item's patient.
    if (selected >= 1)
        showCurrentPatient();

    if (ReadOnlyMode) {
        m_ui.deleteButton->hide();
        m_ui.newPatientButton->hide();
        m_ui.editButton->hide();
    }
    updateMeasurementButtons();

    // With two or more patients selected, the anamnesis and the recordings are not shown, since
    // they would belong to only one of them.
    setAnamnesisVisible(selected < 2);
    m_ui.opinionLabel->hide();
    m_ui.opinionEdit->hide();
    setPopupItems();

    if (selected < 2 && m_ui.patientList->currentItem())
        fillRecordingList(currentCode());
}

void PatientPanel::setPopupItems()
{
    // These three actions are off after every selection change, while raw export is on.
    for (QAction *a : {m_ui.mailJpgAction, m_ui.mailPdfAction, m_ui.exportPdfAction})
        a->setEnabled(false);
    m_ui.rawExportAction->setEnabled(true);
}

void PatientPanel::fillRecordingList(qint32 patientCode)
{
    QList<RecordingListRow> rows;
    try {
        // On a failed load, rows stays empty, so the list and count below go to 0 after the error
        // dialog.
        rows = loadRecordingList(m_database, patientCode);
    } catch (const DbError &e) {
        showDbError(e);
    }
    QListWidget *lb = m_ui.recordingList;
    if (auto *d = qobject_cast<RecordingItemDelegate *>(lb->itemDelegate()))
        d->setShowSeverity(ShowSeverity);
    const SeverityWeights weights = currentSeverityWeights();
    lb->setUpdatesEnabled(false);
    lb->clear();
    for (const RecordingListRow &r : rows) {
        auto *item = new QListWidgetItem;
        setRecordingItemText(item, recordingListText(r, weights));
        item->setData(CodeRole, r.code);
        lb->addItem(item);
    }
    lb->setUpdatesEnabled(true);
    m_ui.recordingCountLabel->setText(QString::number(lb->count()));
}

// ---- fields ----------------------------------------------------------------

void PatientPanel::showPatientFields(const PatientRecord &p)
{
    m_ui.nameEdit->setText(p.name);
    m_ui.firstNameEdit->setText(p.firstName);
    m_ui.motherNameEdit->setText(p.mother);
    setNullableDate(m_ui.birthDateEdit, p.born);
    const int sex = indexOfSexLetter(p.sex);
    m_ui.sexCombo->setCurrentIndex(sex);
    // The second sex combo always gets the same index as the editable one.
    m_ui.storedSexCombo->setCurrentIndex(sex);
    m_ui.tajEdit->setText(p.taj);
    // Rounds the stored height to the nearest integer, ties to even under the default rounding
    // mode. For example, 175.5 becomes 176 and 174.5 becomes 174.
    m_ui.heightEdit->setValue(int(std::nearbyint(p.height)));
    m_ui.weightEdit->setValue(p.weight);
    m_ui.doctorEdit->setText(p.doctor);
    m_ui.anamnesisEdit->setPlainText(p.diagnosis);
    m_ui.opinionEdit->setPlainText(p.comment);
    m_ui.displayNameEdit->setText(p.displayName);
    m_ui.displayName2Edit->setText(p.displayName2);
    m_ui.patientCodeEdit->setText(QString::number(p.code));
    m_ui.patientHeaderEdit->setText(p.header);
}

void PatientPanel::clearPatientFields()
{
    for (QLineEdit *e : {m_ui.nameEdit, m_ui.firstNameEdit, m_ui.motherNameEdit, m_ui.tajEdit, m_ui.doctorEdit,
                         m_ui.displayNameEdit, m_ui.displayName2Edit, m_ui.patientCodeEdit, m_ui.patientHeaderEdit})
        e->clear();
    setNullableDate(m_ui.birthDateEdit, {});
    // An index of -1 leaves both sex combos blank.
    m_ui.sexCombo->setCurrentIndex(-1);
    m_ui.storedSexCombo->setCurrentIndex(-1);
    m_ui.heightEdit->setValue(0);
    m_ui.weightEdit->setValue(0);
    m_ui.anamnesisEdit->clear();
    m_ui.opinionEdit->clear();
}

PatientInput PatientPanel::fieldsInput() const
{
    PatientInput in;
    in.name = m_ui.nameEdit->text();
    in.firstName = m_ui.firstNameEdit->text();
    in.mother = m_ui.motherNameEdit->text();
    in.born = nullableDate(m_ui.birthDateEdit);
    // The code and header fields are not part of the input; savePatient reads the code separately.
    in.sex = sexLetterOfIndex(m_ui.sexCombo->currentIndex());
    in.taj = m_ui.tajEdit->text();
    in.height = m_ui.heightEdit->value();
    in.weight = m_ui.weightEdit->value();
    in.doctor = m_ui.doctorEdit->text();
    in.diagnosis = m_ui.anamnesisEdit->toPlainText();
    in.displayName = m_ui.displayNameEdit->text();
    in.displayName2 = m_ui.displayName2Edit->text();
    return in;
}

void PatientPanel::setEditMode(bool on)
{
    m_ui.saveButton->setVisible(on);
    m_ui.cancelButton->setVisible(on);
    m_ui.newPatientButton->setVisible(!on);
    m_ui.editButton->setVisible(!on);
    m_ui.deleteButton->setVisible(!on);
    for (QWidget *w : std::initializer_list<QWidget *>{m_ui.nameEdit, m_ui.firstNameEdit, m_ui.motherNameEdit, m_ui.birthDateEdit,
                                                       m_ui.sexCombo, m_ui.tajEdit, m_ui.heightEdit, m_ui.weightEdit,
                                                       m_ui.doctorEdit, m_ui.anamnesisEdit})
        w->setEnabled(on);
    // Besides the form's own rule: the opinion belongs to the recording list,
    // the server measurement starts a measurement and picks patients in the
    // list, and the older archive import reloads the list under the form.
    for (QWidget *w : std::initializer_list<QWidget *>{m_ui.patientList, m_ui.recordingList, m_ui.opinionEdit, m_ui.exitButton,
                                                       m_ui.preferencesButton, m_ui.printButton, m_ui.viewButton,
                                                       m_ui.downloadButton, m_ui.serverMeasurementButton,
                                                       m_ui.olderImportButton})
        w->setEnabled(!on);
    m_ui.powerOffAction->setEnabled(!on);
    m_ui.patientsMenu->menuAction()->setEnabled(!on);
    m_ui.programMenu->menuAction()->setEnabled(!on);
    // The host is told last, after every control has its new state.
    m_host.patientFormOpened(on);
}

// ---- editing ---------------------------------------------------------------

void PatientPanel::startNewPatient()
{
    // Marks the save as an insert; savePatient checks this flag.
    m_insertMode = true;
    // The patient being entered has no recordings: nothing of the patient
    // selected before stays beside the empty form.
    clearRecordingList();
    m_ui.opinionLabel->hide();
    m_ui.opinionEdit->hide();
    clearPatientFields();
    // A new patient starts with DoctorName as the doctor.
    m_ui.doctorEdit->setText(DoctorName);
    disableMeasurementButtons();
    setEditMode(true);
    m_ui.nameEdit->setFocus();
}

void PatientPanel::startPatientEdit()
{
    // Cleared before the checks, so a refused edit can never leave insert mode set.
    m_insertMode = false;
    // A patient with this header is shown but not opened for editing.
    if (m_ui.patientHeaderEdit->text().trimmed() == ReadOnlyPatientHeader) {
        showMessageDlg(MessageTable[MessageId::RecordNotEditable], DialogType::Information, DialogButton::Ok);
        return;
    }
    // Without a patient in the fields there is nothing to change.
    if (m_ui.patientList->count() == 0 || m_ui.patientCodeEdit->text().isEmpty())
        return;
    disableMeasurementButtons();
    setEditMode(true);
    m_ui.nameEdit->setFocus();
}

void PatientPanel::cancelPatientEdit()
{
    restartTimer();
    setEditMode(false);
    // The form held a new patient, so the whole selected-patient view is rebuilt.
    if (m_insertMode) {
        // The selected patient again, with its recordings.
        showSelectedPatient();
    } else {
        clearPatientFields();
        if (!m_ui.patientList->selectedItems().isEmpty())
            showCurrentPatient();
        // The edit took the measurement buttons away; its end gives them
        // back. The fields shown again hold the patient's comment, not the
        // selected recording's opinion: the recording selection is shown anew.
        updateMeasurementButtons();
        m_host.showRecordingSelection();
    }
    m_ui.patientList->setFocus();
}

void PatientPanel::savePatient()
{
    restartTimer();
    // The birth date being typed is the one stored; a refused one stores nothing.
    if (!commitTypedDates(m_ui.birthDateEdit))
        return;
    const PatientInput input = fieldsInput();
    // Whether the mother's name is required follows NeedMothersName.
    if (const MessageId message = validatePatientInput(input, NeedMothersName); message != MessageId::None) {
        showMessageDlg(MessageTable[message], DialogType::Error, DialogButton::Ok);
        return;
    }
    qint32 code = 0;
    try {
        if (m_insertMode) {
            code = m_store.insertPatient(input);
        } else {
            // An update takes the patient code from the code field that showPatientFields filled.
            code = m_ui.patientCodeEdit->text().toInt();
            m_store.updatePatient(code, input);
        }
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("saving the patient failed: ") + e.message());
        // The actual error goes only to the debug log. The form stays in edit mode so the input is
        // not lost.
        showMessageDlg(QStringLiteral("You shouldn't see this error!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    // Written right away, so a new patient's fields hold its new code even if the header update
    // fails.
    m_ui.patientCodeEdit->setText(QString::number(code));
    // The header goes in before the list shows the patient again, so that the
    // fields never show a header the database no longer holds.
    try {
        m_store.updateHeaderAfterSave(code, input);
    } catch (const DbError &e) {
        // A failed header update is reported, but the save still completes below.
        showDbError(e);
    }

    setEditMode(false);
    m_ui.patientList->setFocus();
    // This reload also ends insert mode.
    loadPatientList(0);
    selectCode(code);
    // The saved patient is not in the filtered list. Yes clears the filter and finds the patient;
    // No selects the first row.
    if (currentCode() != code) {
        if (showMessageDlg(MessageTable[MessageId::PatientHiddenByFilter], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes) {
            filterDialog()->clearFilter();
            buildPatientFilterSql();
            loadPatientList(0);
            selectCode(code);
        } else if (m_ui.patientList->count() > 0) {
            selectRow(0);
        }
    }
    showSelectedPatient();
}

void PatientPanel::deleteSelection()
{
    const QList<qint32> recordings = selectedCodes(m_ui.recordingList);
    const QList<qint32> patients = selectedCodes(m_ui.patientList);
    // Wherever the focus is (a field, the recording list): the selected
    // patients, named in the question, or a word on what to select.
    if (recordings.isEmpty() && patients.isEmpty()) {
        showMessageDlg(MessageTable[MessageId::NoPatientSelected], DialogType::Warning, DialogButton::Ok);
        return;
    }
    // Selected recordings take precedence: patients are deleted only when no recording is
    // selected.
    if (recordings.isEmpty()) {
        // Patients are not deleted while the host reports the recorder as busy.
        if (m_host.refuseWhileRecorderBusy())
            return;
        // For 3 patients the question reads: start text, " 3 ", end text, then the three names on
        // lines of their own.
        const QString question = MessageTable[MessageId::ConfirmDeletePatientsStart] + QLatin1Char(' ') + QString::number(patients.size()) +
            QLatin1Char(' ') + MessageTable[MessageId::ConfirmDeletePatientsEnd] + namedLines(selectedTexts(m_ui.patientList));
        // No is the default button, so Enter does not delete.
        if (showMessageDlgDefault(question, DialogType::Confirmation, DialogButton::Yes | DialogButton::No, DialogButton::No) != DialogResult::Yes)
            return;
        const DeleteOutcome out = m_store.deletePatients(patients);
        // The list is reloaded before any error is shown, so it matches what was actually deleted.
        loadPatientList(0);
        clearPatientFields();
        // No patient is selected now: there is nobody to measure.
        updateMeasurementButtons();
        if (!out.ok())
            showMessageDlg(out.error, DialogType::Error, DialogButton::Ok);
    } else if (!recordings.isEmpty()) {
        QStringList named;
        // The question names the current patient first, then each recording by its text as drawn,
        // without the severity part.
        if (const QListWidgetItem *patient = m_ui.patientList->currentItem())
            named << patient->text();
        for (const QString &recording : selectedTexts(m_ui.recordingList))
            named << RecordingItemDelegate::drawnParts(recording, false).rest.trimmed();
        const QString question = MessageTable[MessageId::ConfirmDeleteRecordsStart] + QLatin1Char(' ') + QString::number(recordings.size()) +
            QLatin1Char(' ') + MessageTable[MessageId::ConfirmDeleteRecordsEnd] + namedLines(named);
        if (showMessageDlgDefault(question, DialogType::Confirmation, DialogButton::Yes | DialogButton::No, DialogButton::No) != DialogResult::Yes)
            return;
        const DeleteOutcome out =
            m_store.deleteRecordings(recordings, m_host.paramFileMode() ? m_host.argumentFilePath() : QString());
        if (!out.ok())
            showMessageDlg(out.error, DialogType::Error, DialogButton::Ok);
        // Rebuilds the patient view so the recording list and its count match the store again.
        showSelectedPatient();
    }
}

void PatientPanel::confirmExit()
{
    // Before the program has started, the exit request is ignored unless ReadOnlyMode is on.
    if (!ProgramStarted && !ReadOnlyMode)
        return;
    // Only an explicit No keeps the program open.
    if (showMessageDlg(MessageTable[MessageId::ConfirmExit], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::No)
        return;
    // The debug log is closed before the main window.
    closeDebugLog();
    m_host.closeMainWindow();
}

} // namespace sirmon
