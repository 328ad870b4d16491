// The main window's recording list: applying a selection, opening it in the
// window its kind needs, moving recordings to another patient, and the small
// commands around the list.
#include "mainwin/ui/mainwindow.h"

#include "core/dbsql.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "archive/archivedb.h"
#include "mainwin/recordinglist.h"
#include "mainwin/recordingmove.h"
#include "mainwin/ui/aboutdialog.h"
#include "mainwin/ui/patientchooserdialog.h"
#include "mainwin/ui/nullabledate.h"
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

constexpr int CodeRole = Qt::UserRole;

qint32 codeOf(const QListWidgetItem *item)
{
    return item ? item->data(CodeRole).toInt() : 0;
}

QList<qint32> selectedRecordingCodes(const QListWidget *list)
{
    QList<qint32> codes;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            codes << codeOf(list->item(i));
    return codes;
}

void showDbError(const QString &what, const DbError &e)
{
    WriteDebugLog(what + QStringLiteral(": ") + e.message());
    ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
}

// The exit button's right press with Ctrl and Alt held: the button has no
// event of its own for it.
class ExitButtonPress : public QObject
{
public:
    ExitButtonPress(MainWindow *form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            const auto *m = static_cast<QMouseEvent *>(e);
            form_->ExitBtnMouseDown(m->button(), m->modifiers());
        }
        return false;
    }

private:
    MainWindow *form_;
};

} // namespace

// Opens what the list selects in the windows of this program.
class MainWindowLauncher : public RecordingLauncher
{
public:
    explicit MainWindowLauncher(MainWindow &form) : form_(form) {}
    void ViewStored(const ViewerPatient &patient, const QList<qint32> &codes) override
    {
        form_.openViewer(patient, codes);
    }
    void OpenLongRecording(qint32 code, bool modal) override { form_.OpenLongRecording(code, modal); }
    void OpenExerciseRecording(qint32 code) override { form_.OpenExerciseRecording(code); }

private:
    MainWindow &form_;
};

void MainWindow::setupRecordingList()
{
    FOwnLauncher = std::make_unique<MainWindowLauncher>(*this);
    FLauncher = FOwnLauncher.get();
    if (!qobject_cast<RecordingItemDelegate *>(EkgLB->itemDelegate()))
        EkgLB->setItemDelegate(new RecordingItemDelegate(EkgLB));

    connect(EkgLB, &QListWidget::itemSelectionChanged, this, [this] { EkgLBClick(); });
    connect(EkgLB, &QListWidget::itemDoubleClicked, this, [this] { EkgLBDblClick(); });
    connect(ViewOfflineBtn, &QToolButton::clicked, this, [this] { ViewOfflineBtnClick(); });
    connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(Adatoktvitelemsikpcienshez1, &QAction::triggered, this, [this] { Adatoktvitelemsikpcienshez1Click(); });
    connect(Ekgfilekirasa1, &QAction::triggered, this, [this] { Button5Click(); });
    connect(Aprogramrl1, &QAction::triggered, this, [this] { Aprogramrl1Click(); });
    ExitBtn->installEventFilter(new ExitButtonPress(this));
    Ekgfilekirasa1->setVisible(false);
}

void MainWindow::setRecordingLauncher(RecordingLauncher *launcher)
{
    FLauncher = launcher ? launcher : FOwnLauncher.get();
}

void MainWindow::EkgLBClick()
{
    RestartTimer(PatListRefreshTimer);
    if (!NeedDMP) {
        realtimebtn->setEnabled(false);
        TerhBtn->setEnabled(false);
        if (LinkNewProtocol() && !FGdtMode)
            GrabDataBtn->setEnabled(false);
        if ((FParamFileMode || FGdtMode) && !ReadOnlyMode) {
            realtimebtn->setEnabled(true);
            TerhBtn->setEnabled(true);
        }
    }

    const QList<qint32> codes = selectedRecordingCodes(EkgLB);
    const bool one = codes.size() == 1;
    VelemenyLabel->setVisible(one);
    dbe_comment->setVisible(one);
    Adatokkldselevlbenjpg1->setEnabled(one);
    AdatokexportlsaPDFbe1->setEnabled(one);
    Exporttovistudump->setEnabled(false);

    int kind = 0;
    if (one) {
        const qint32 code = codes.front();
        dbe_ekgcode->setText(QString::number(code));
        try {
            kind = StoredRecordingKind(*appDatabase, code);
            if (kind == 22)
                AdatokexportlsaPDFbe1->setEnabled(false);
            const QString comment = ReadEcgComment(*appDatabase, code);
            dbe_comment->setPlainText(comment);
            VelemenyLabel->setToolTip(comment);
        } catch (const DbError &e) {
            showDbError(QStringLiteral("recording selection"), e);
        }
        Exporttovistudump->setEnabled((kind == 30 || kind == 31) && !RawFname.isEmpty());
    }
    Adatokkldselevlbenpdf1->setEnabled(one && kind != 5 && !(kind >= 22 && kind <= 29));

    if (ReadOnlyMode) {
        DelBtn->hide();
        InsertBtn->hide();
        EditBtn->hide();
    }
}

void MainWindow::EkgLBDblClick()
{
    if (!EkgLB->selectedItems().isEmpty())
        ViewSelectedRecordings(0);
}

void MainWindow::ViewOfflineBtnClick()
{
    ViewSelectedRecordings(0);
}

ViewerPatient MainWindow::currentViewerPatient() const
{
    ViewerPatient p;
    bool ok = false;
    const qint32 code = dbe_code->text().toInt(&ok);
    p.code = ok ? code : -1;
    p.name = DBE_name->text().trimmed() + QLatin1Char(' ') + dbe_kernev->text().trimmed();
    const QDate born = NullableDate(Dbe_date);
    if (born.isValid())
        p.birthDate = QDateTime(born, QTime(0, 0));
    p.diagnosis = dbe_diagnozis->toPlainText();
    p.doctor = dbe_doktor->text();
    return p;
}

void MainWindow::ViewSelectedRecordings(int)
{
    QList<ListedRecording> items;
    bool any = false;
    for (int i = 0; i < EkgLB->count(); ++i) {
        const QListWidgetItem *item = EkgLB->item(i);
        items.push_back({codeOf(item), item->text(), item->isSelected()});
        any = any || item->isSelected();
    }
    if (!any)
        return;
    GDTTimer->stop();

    LaunchDecision d;
    try {
        d = DecideLaunch(*appDatabase, items);
    } catch (const DbError &e) {
        showDbError(QStringLiteral("opening recordings"), e);
        return;
    }
    switch (d.action) {
    case LaunchDecision::Nothing:
        return;
    case LaunchDecision::Refuse:
        ShowMessageDlg(d.message, MsgDlgType::Error, mbOK);
        return;
    case LaunchDecision::OpenLong:
        FLauncher->OpenLongRecording(d.code, true);
        return;
    case LaunchDecision::OpenExercise:
        FViewedEcgCode = d.code;
        FLauncher->OpenExerciseRecording(d.code);
        EkgLBClick();
        return;
    case LaunchDecision::ViewStored:
        FLauncher->ViewStored(currentViewerPatient(), d.codes);
        return;
    }
}

void MainWindow::openViewer(const ViewerPatient &patient, const QList<qint32> &codes)
{
    if (!appDatabase)
        return;
    ViewerWindow *viewer = ViewerWindow::OpenStored(this, this, *appDatabase, patient, codes);
    if (!viewer)
        return;
    ViewerForm = viewer;
    if (cb_debug->isChecked()) {
        for (int slot = 1; slot <= viewer->recordCount; ++slot) {
            const std::vector<std::uint8_t> &blob = viewer->model().FBlobs[std::size_t(slot)];
            const QByteArray head(reinterpret_cast<const char *>(blob.data()), qsizetype(qMin<std::size_t>(32, blob.size())));
            Memo1->appendPlainText(QString::fromLatin1(head.toHex().toUpper()));
        }
    }
}

bool MainWindow::MoveRecordingSelection(int step)
{
    const QList<QListWidgetItem *> selected = EkgLB->selectedItems();
    if (selected.size() != 1)
        return false;
    const int row = EkgLB->row(selected.front()) + step;
    if (row < 0 || row >= EkgLB->count())
        return false;
    EkgLB->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return true;
}

void MainWindow::SelectLinkedRecordings()
{
    QList<qint32> codes;
    QList<bool> selected;
    for (int i = 0; i < EkgLB->count(); ++i) {
        codes << codeOf(EkgLB->item(i));
        selected << EkgLB->item(i)->isSelected();
    }
    try {
        selected = selectLinkedRecordings(*appDatabase, codes, selected);
    } catch (const DbError &e) {
        showDbError(QStringLiteral("linked recordings"), e);
        return;
    }
    const QSignalBlocker quiet(EkgLB);
    for (int i = 0; i < EkgLB->count() && i < selected.size(); ++i)
        if (selected[i])
            EkgLB->item(i)->setSelected(true);
}

void MainWindow::Adatoktvitelemsikpcienshez1Click()
{
    try {
        if (appDatabase->QueryValue(QStringLiteral("select count(code) from patient")) == QLatin1String("0"))
            return;
    } catch (const DbError &e) {
        showDbError(QStringLiteral("moving recordings"), e);
        return;
    }
    if (EkgLB->selectedItems().isEmpty()) {
        ShowMessageDlg(MessageTable[49], MsgDlgType::Error, mbOK);
        return;
    }
    SelectLinkedRecordings();
    const QList<qint32> codes = selectedRecordingCodes(EkgLB);

    auto *model = new QSqlQueryModel;
    {
        QSqlQuery q = appDatabase->SetSql(dbsql::PatientChooser);
        // The grid scrolls back and forth over the rows.
        q.setForwardOnly(false);
        if (!q.exec())
            WriteDebugLog(QStringLiteral("patient chooser: ") + q.lastError().text());
        model->setQuery(std::move(q));
        while (model->canFetchMore())
            model->fetchMore();
    }
    PatientChooserDialog chooser(model, this);
    model->setParent(&chooser);
    const int result =
        FRecordingSeams.runPatientChooser ? FRecordingSeams.runPatientChooser(chooser) : chooser.exec();
    if (result == mrOk && chooser.selectedCode() > 0) {
        const QString question = MoveConfirmationText(int(codes.size()), DBE_name->text(), dbe_kernev->text(),
                                                      chooser.selectedName());
        if (ShowMessageDlg(question, MsgDlgType::Confirmation, mbYes | mbNo) == mrYes) {
            try {
                MoveRecordings(*appDatabase, codes, chooser.selectedCode(), QDateTime::currentDateTime());
            } catch (const DbError &e) {
                showDbError(QStringLiteral("moving recordings"), e);
            }
            realtimebtn->setEnabled(false);
            TerhBtn->setEnabled(false);
            if (LinkNewProtocol())
                GrabDataBtn->setEnabled(false);
        }
    }
    PaciensLBClick();
}

void MainWindow::Button5Click()
{
    const QList<qint32> codes = selectedRecordingCodes(EkgLB);
    if (codes.isEmpty()) {
        ShowMessageDlg(QStringLiteral("Ki kellene valasztani azt a felvetelt..."), MsgDlgType::Error, mbOK);
        return;
    }
    if (codes.size() > 1) {
        ShowMessageDlg(QStringLiteral("EGY felvetelt!!!"), MsgDlgType::Error, mbOK);
        return;
    }
    QByteArray bytes;
    try {
        QSqlQuery q = appDatabase->OpenSql(QStringLiteral("select EKG  from ECG where CODE=?"), {codes.front()});
        if (!q.isValid()) {
            ShowMessageDlg(MessageTable[32] + QStringLiteral(" (") + QString::number(codes.front()) + QLatin1Char(')'),
                           MsgDlgType::Error, mbOK);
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
    const QString path = FRecordingSeams.saveFileName
                             ? FRecordingSeams.saveFileName(proposed)
                             : QFileDialog::getSaveFileName(this, Ekgfilekirasa1->text(),
                                                            QDir::home().filePath(proposed));
    if (path.isEmpty())
        return;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        ShowMessageDlg(path + QStringLiteral(" not written: ") + f.errorString(), MsgDlgType::Error, mbOK);
        return;
    }
    ShowMessageDlg(path + QStringLiteral(" written"), MsgDlgType::Information, mbOK);
}

void MainWindow::PrintBtnClick()
{
    GDTTimer->stop();
}

void MainWindow::Aprogramrl1Click()
{
    showAboutBox(this, !OkBtn->isHidden());
}

void MainWindow::ExitBtnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::RightButton && (modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier))
        ShowMessageDlg(QStringLiteral("VISTU Kezelőprogram - a fejlesztők munkája."), MsgDlgType::Information, mbOK);
}

} // namespace sirmon
