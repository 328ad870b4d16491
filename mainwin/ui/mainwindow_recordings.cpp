// The main window's recording list: applying a selection, opening it in the
// window its kind needs, moving recordings to another patient, and the small
// commands around the list.
#include "mainwin/ui/mainwindow.h"

#include "archive/archivedb.h"
#include "core/database.h"
#include "core/dbsql.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "mainwin/recordinglist.h"
#include "mainwin/recordingmove.h"
#include "mainwin/ui/aboutdialog.h"
#include "mainwin/ui/listcoderole.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/patientchooserdialog.h"
#include "mainwin/ui/recordingdelegate.h"
#include "viewer/ui/viewerwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTimer>
#include <QToolButton>

namespace sirmon {

namespace {

// Codes of the selected rows, in list order.
QList<qint32> selectedRecordingCodes(const QListWidget *list)
{
    QList<qint32> codes;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            codes << codeOf(list->item(i));
    return codes;
}

// Logs the message with its context, then shows the same message to the user.
void showDbError(const QString &what, const DbError &e)
{
    writeDebugLog(what + QStringLiteral(": ") + e.message());
    showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
}

// The exit button's right press with Ctrl and Alt held: the button has no
// event of its own for it.
class ExitButtonPress : public QObject
{
public:
    // Parented on the window, so it is deleted along with it.
    ExitButtonPress(MainWindow *form) : QObject(form), m_form(form) {}

protected:
    // Every mouse press goes to exitButtonPressed, which does its own button and modifier check.
    // Returning false lets the button handle the press as usual.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            const auto *m = static_cast<QMouseEvent *>(e);
            m_form->exitButtonPressed(m->button(), m->modifiers());
        }
        return false;
    }

private:
    MainWindow *m_form;
};

} // namespace

// Opens what the list selects in the windows of this program.
class MainWindowLauncher : public RecordingLauncher
{
public:
    // Forwards each request to the matching method of the window.
    explicit MainWindowLauncher(MainWindow &form) : m_form(form) {}
    void viewStored(const ViewerPatient &patient, const QList<qint32> &codes) override
    {
        m_form.openViewer(patient, codes);
    }
    void openLongRecording(qint32 code, bool modal) override { m_form.openLongRecording(code, modal); }
    void openExerciseRecording(qint32 code) override { m_form.openExerciseRecording(code); }

private:
    MainWindow &m_form;
};

void MainWindow::setupRecordingList()
{
    // The window's own launcher is the default. setRecordingLauncher may replace it, and passing
    // null restores it.
    m_ownLauncher = std::make_unique<MainWindowLauncher>(*this);
    m_launcher = m_ownLauncher.get();
    // Installs the delegate only if none is there, so running this setup again does not replace an
    // existing one.
    if (!qobject_cast<RecordingItemDelegate *>(recordingList->itemDelegate()))
        recordingList->setItemDelegate(new RecordingItemDelegate(recordingList));

    connect(recordingList, &QListWidget::itemSelectionChanged, this, [this] { refreshRecordingList(); });
    connect(recordingList, &QListWidget::itemDoubleClicked, this, [this] { openSelectedRecordings(); });
    connect(viewButton, &QToolButton::clicked, this, [this] { openSelectedInViewer(); });
    // The print button only stops the GDT wait here.
    connect(printButton, &QToolButton::clicked, this, [this] { stopGdtWait(); });
    connect(moveToPatientAction, &QAction::triggered, this, [this] { moveRecordingsToPatient(); });
    connect(writeRecordingFileAction, &QAction::triggered, this, [this] { writeRecordingToFile(); });
    connect(aboutAction, &QAction::triggered, this, [this] { showAbout(); });
    exitButton->installEventFilter(new ExitButtonPress(this));
    // The write-to-file item stays hidden unless something else shows it.
    writeRecordingFileAction->setVisible(false);
}

void MainWindow::setRecordingLauncher(RecordingLauncher *launcher)
{
    m_launcher = launcher ? launcher : m_ownLauncher.get();
}

void MainWindow::refreshRecordingList()
{
    // Any selection change postpones the next patient-list refresh.
    restartTimer(patientRefreshTimer);
    // A recording looked at changes nobody to measure: the measurement
    // buttons follow the patient, not the last click.
    m_patients->updateMeasurementButtons();
    if ((m_paramFileMode || m_gdtMode) && !ReadOnlyMode) {
        realtimeButton->setEnabled(true);
        stressTestButton->setEnabled(true);
    }

    const QList<qint32> codes = selectedRecordingCodes(recordingList);
    const bool one = codes.size() == 1;
    opinionLabel->setVisible(one);
    opinionEdit->setVisible(one);
    mailJpgAction->setEnabled(one);
    exportPdfAction->setEnabled(one);
    // Raw export starts disabled and is enabled again below only for one selected recording of the
    // right kind.
    rawExportAction->setEnabled(false);

    int kind = 0;
    if (one) {
        const qint32 code = codes.front();
        recordingCodeEdit->setText(QString::number(code));
        try {
            // If the kind read throws, kind stays 0. If only the comment read throws, the kind
            // already read is kept.
            kind = storedRecordingKind(*appDatabase, code);
            if (kind == 22)
                exportPdfAction->setEnabled(false);
            const QString comment = readEcgComment(*appDatabase, code);
            opinionEdit->setPlainText(comment);
            opinionLabel->setToolTip(comment);
        } catch (const DbError &e) {
            showDbError(QStringLiteral("recording selection"), e);
        }
        // Kinds 30 and 31 allow raw export only when RawFname is set.
        rawExportAction->setEnabled((kind == 30 || kind == 31) && !RawFname.isEmpty());
    }
    // Mail PDF needs a single selection whose kind is neither 5 nor in 22..29: e.g. kind 25
    // disables it, while kind 0 after a read error enables it.
    mailPdfAction->setEnabled(one && kind != 5 && !(kind >= 22 && kind <= 29));

    // Read-only mode hides the edit buttons on every refresh, so nothing else can show them again.
    if (ReadOnlyMode) {
        deleteButton->hide();
        newPatientButton->hide();
        editButton->hide();
    }
}

void MainWindow::openSelectedRecordings()
{
    // A double-click with nothing selected does nothing.
    if (!recordingList->selectedItems().isEmpty())
        viewSelectedRecordings(0);
}

void MainWindow::openSelectedInViewer()
{
    viewSelectedRecordings(0);
}

ViewerPatient MainWindow::currentViewerPatient() const
{
    ViewerPatient p;
    bool ok = false;
    // A code field that is not a number gives -1. An invalid birth date leaves birthDate at its
    // default.
    const qint32 code = patientCodeEdit->text().toInt(&ok);
    p.code = ok ? code : -1;
    p.name = nameEdit->text().trimmed() + QLatin1Char(' ') + firstNameEdit->text().trimmed();
    const QDate born = nullableDate(birthDateEdit);
    if (born.isValid())
        p.birthDate = QDateTime(born, QTime(0, 0));
    p.diagnosis = anamnesisEdit->toPlainText();
    p.doctor = doctorEdit->text();
    return p;
}

void MainWindow::viewSelectedRecordings(int)
{
    QList<ListedRecording> items;
    bool any = false;
    for (int i = 0; i < recordingList->count(); ++i) {
        const QListWidgetItem *item = recordingList->item(i);
        items.push_back({codeOf(item), item->text(), item->isSelected()});
        any = any || item->isSelected();
    }
    // With nothing selected, the method returns before the GDT wait is stopped.
    if (!any)
        return;
    gdtTimer->stop();

    LaunchDecision d;
    try {
        // decideLaunch reads the database to pick one action for the whole selection. A DbError
        // opens nothing.
        d = decideLaunch(*appDatabase, items);
    } catch (const DbError &e) {
        showDbError(QStringLiteral("opening recordings"), e);
        return;
    }
    switch (d.action) {
    case LaunchDecision::Nothing:
        return;
    case LaunchDecision::Refuse:
        showMessageDlg(d.message, DialogType::Error, DialogButton::Ok);
        return;
    case LaunchDecision::OpenLong:
        // Long recordings always open modally from the list.
        m_launcher->openLongRecording(d.code, true);
        return;
    case LaunchDecision::OpenExercise:
        // Remembers the exercise code, and refreshes the list after the exercise window returns.
        m_viewedEcgCode = d.code;
        m_launcher->openExerciseRecording(d.code);
        refreshRecordingList();
        return;
    case LaunchDecision::ViewStored:
        m_launcher->viewStored(currentViewerPatient(), d.codes);
        return;
    }
}

void MainWindow::openViewer(const ViewerPatient &patient, const QList<qint32> &codes)
{
    // Without a database nothing opens, silently.
    if (!appDatabase)
        return;
    ViewerWindow *viewer = ViewerWindow::openStored(this, this, *appDatabase, patient, codes);
    if (!viewer)
        return;
    lastViewer = viewer;
    if (debugCheck->isChecked()) {
        // With debug on, it writes the first 32 bytes of each slot 1..recordCount as upper-case
        // hex, e.g. a 10-byte blob gives 20 hex digits. Slot 0 is not printed.
        for (int slot = 1; slot <= viewer->recordCount; ++slot) {
            const std::vector<std::uint8_t> &blob = viewer->model().slotBlobs[std::size_t(slot)];
            const QByteArray head(reinterpret_cast<const char *>(blob.data()), qsizetype(qMin<std::size_t>(32, blob.size())));
            debugMemo->appendPlainText(QString::fromLatin1(head.toHex().toUpper()));
        }
    }
}

// Moves a single selection by step rows, e.g. row 0 with step -1 gives -1 and returns false. Any
// selection other than exactly one also returns false.
bool MainWindow::moveRecordingSelection(int step)
{
    const QList<QListWidgetItem *> selected = recordingList->selectedItems();
    if (selected.size() != 1)
        return false;
    const int row = recordingList->row(selected.front()) + step;
    if (row < 0 || row >= recordingList->count())
        return false;
    recordingList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return true;
}

void MainWindow::selectLinkedRecordings()
{
    QList<qint32> codes;
    QList<bool> selected;
    for (int i = 0; i < recordingList->count(); ++i) {
        codes << codeOf(recordingList->item(i));
        selected << recordingList->item(i)->isSelected();
    }
    try {
        // The returned flags can only add selections. Rows already selected stay selected.
        selected = sirmon::selectLinkedRecordings(*appDatabase, codes, selected);
    } catch (const DbError &e) {
        showDbError(QStringLiteral("linked recordings"), e);
        return;
    }
    // Blocks the list's signals so refreshRecordingList does not run once for each newly selected
    // row.
    const QSignalBlocker quiet(recordingList);
    for (int i = 0; i < recordingList->count() && i < selected.size(); ++i)
        if (selected[i])
            recordingList->item(i)->setSelected(true);
}

void MainWindow::moveRecordingsToPatient()
{
    try {
        // An empty patient table ends the move silently, before the selection is checked.
        if (appDatabase->queryValue(QStringLiteral("select count(code) from patient")) == QLatin1String("0"))
            return;
    } catch (const DbError &e) {
        showDbError(QStringLiteral("moving recordings"), e);
        return;
    }
    if (recordingList->selectedItems().isEmpty()) {
        showMessageDlg(MessageTable[MessageId::SelectRecords], DialogType::Error, DialogButton::Ok);
        return;
    }
    // Linked recordings are added to the selection before the codes are read, so they move
    // together with the chosen ones.
    selectLinkedRecordings();
    const QList<qint32> codes = selectedRecordingCodes(recordingList);

    auto *model = new QSqlQueryModel;
    {
        QSqlQuery q = appDatabase->setSql(dbsql::PatientChooser);
        // The grid scrolls back and forth over the rows.
        q.setForwardOnly(false);
        if (!q.exec())
            writeDebugLog(QStringLiteral("patient chooser: ") + q.lastError().text());
        model->setQuery(std::move(q));
        // Fetches every row so the chooser grid has the whole patient list.
        while (model->canFetchMore())
            model->fetchMore();
    }
    PatientChooserDialog chooser(model, this);
    // The model is parented on the chooser, so it is freed together with the dialog.
    model->setParent(&chooser);
    const int result =
        recordingSeams.runPatientChooser ? recordingSeams.runPatientChooser(chooser) : chooser.exec();
    // A chosen code of 0 or less moves nothing.
    if (result == DialogResult::Ok && chooser.selectedCode() > 0) {
        const QString question = moveConfirmationText(int(codes.size()), nameEdit->text(), firstNameEdit->text(),
                                                      chooser.selectedName());
        if (showMessageDlg(question, DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes) {
            try {
                moveRecordings(*appDatabase, codes, chooser.selectedCode(), QDateTime::currentDateTime());
            } catch (const DbError &e) {
                showDbError(QStringLiteral("moving recordings"), e);
            }
            // The buttons are disabled once the move is confirmed, even if it failed.
            realtimeButton->setEnabled(false);
            stressTestButton->setEnabled(false);
            if (linkNewProtocol())
                downloadButton->setEnabled(false);
        }
    }
    // Re-reads the current patient whether the chooser was cancelled, declined or confirmed.
    showSelectedPatient();
}

void MainWindow::writeRecordingToFile()
{
    const QList<qint32> codes = selectedRecordingCodes(recordingList);
    // Exactly one recording must be selected.
    if (codes.isEmpty()) {
        showMessageDlg(QStringLiteral("Ki kellene valasztani azt a felvetelt..."), DialogType::Error, DialogButton::Ok);
        return;
    }
    if (codes.size() > 1) {
        showMessageDlg(QStringLiteral("EGY felvetelt!!!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    QByteArray bytes;
    try {
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select EKG  from ECG where CODE=?"), {codes.front()});
        if (!q.isValid()) {
            showMessageDlg(MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (") + QString::number(codes.front()) + QLatin1Char(')'),
                           DialogType::Error, DialogButton::Ok);
            return;
        }
        bytes = q.value(0).toByteArray();
        q.finish();
    } catch (const DbError &e) {
        showDbError(QStringLiteral("recording to file"), e);
        return;
    }
    // Patient data goes only where the user puts it.
    const QString proposed = QStringLiteral("nesze.ekg");
    const QString path = recordingSeams.saveFileName
                             ? recordingSeams.saveFileName(proposed)
                             : QFileDialog::getSaveFileName(this, writeRecordingFileAction->text(),
                                                            QDir::home().filePath(proposed));
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only when commit() succeeds. A short write skips commit, so an
    // existing file stays as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        showMessageDlg(path + QStringLiteral(" not written: ") + f.errorString(), DialogType::Error, DialogButton::Ok);
        return;
    }
    showMessageDlg(path + QStringLiteral(" written"), DialogType::Information, DialogButton::Ok);
}

void MainWindow::stopGdtWait()
{
    gdtTimer->stop();
}

void MainWindow::showAbout()
{
    // Passes whether the save button is currently shown.
    showAboutBox(this, !saveButton->isHidden());
}

void MainWindow::exitButtonPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Needs a right press with both Ctrl and Alt held. Other modifiers may be held as well.
    if (button == Qt::RightButton && (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier))
        showMessageDlg(QStringLiteral("VISTU Kezelőprogram - a fejlesztők munkája."), DialogType::Information, DialogButton::Ok);
}

} // namespace sirmon
