#include "mainwin/ui/mainwindow_legacy.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/texttables.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/menuitem.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/progressdialogs.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/ui/viewerwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <span>

namespace sirmon {

MainWindowLegacy::MainWindowLegacy(MainWindow &form)
    : QObject(&form), form_(form), binding_(recorderLink())
{
    setObjectName(QStringLiteral("MainFormLegacy"));
    ops_ = std::make_unique<LegacyOperations>(recorderLink(), form_.linkOpener(), *appDatabase, *this);
    recorderLink().setLegacyReplyHandler([f = &form_] { f->WMLegacyReply(); });

    QMenu *m = form_.Vistu1, *d = form_.Vistu21;
    Felvtelletltsereferenciaknt1 = AddNamedMenuItem(m, QStringLiteral("Felvétel letöltése referenciaként"),
                                            "Felvtelletltsereferenciaknt1");
    Referenciavisszairas1 = AddNamedMenuItem(m, QStringLiteral("Referencia visszaírása"), "Referenciavisszairas1");
    Rgireferenciajracserlse1 = AddNamedMenuItem(m, QStringLiteral("Régi referencia lecserélése"), "Rgireferenciajracserlse1");
    Felvtelektrlse1 = AddNamedMenuItem(m, QStringLiteral("Felvételek törlése"), "Felvtelektrlse1");
    ReferenciaOK1 = AddNamedMenuItem(m, QStringLiteral("Referencia elfogadása"), "ReferenciaOK1");
    Startanalysis1 = AddNamedMenuItem(d, QStringLiteral("Start analysis"), "Startanalysis1");
    Download21 = AddNamedMenuItem(d, QStringLiteral("Download 2"), "Download21");
    Sendfile1 = AddNamedMenuItem(d, QStringLiteral("Send file"), "Sendfile1");
    Filekldse1 = AddNamedMenuItem(d, QStringLiteral("Teszt"), "Filekldse1");
    Downloaddata1 = AddNamedMenuItem(d, QStringLiteral("Download data"), "Downloaddata1");

    LegacyOperations *ops = ops_.get();
    const std::pair<QAction *, void (LegacyOperations::*)()> items[] = {
        {Felvtelletltsereferenciaknt1, &LegacyOperations::Felvtelletltsereferenciaknt1Click},
        {Referenciavisszairas1, &LegacyOperations::Referenciavisszairas1Click},
        {Rgireferenciajracserlse1, &LegacyOperations::Rgireferenciajracserlse1Click},
        {Felvtelektrlse1, &LegacyOperations::Felvtelektrlse1Click},
        {ReferenciaOK1, &LegacyOperations::ReferenciaOK1Click},
        {Startanalysis1, &LegacyOperations::Startanalysis1Click},
        {Download21, &LegacyOperations::Download21Click},
        {Sendfile1, &LegacyOperations::Sendfile1Click},
        {Filekldse1, &LegacyOperations::Filekldse1Click},
        {Downloaddata1, &LegacyOperations::Downloaddata1Click},
    };
    for (const auto &[action, handler] : items)
        connect(action, &QAction::triggered, this, [this, ops, h = handler] { guarded([&] { (ops->*h)(); }); });
    connect(form_.VistuTipusSw, &QToolButton::clicked, this, [this] {
        form_.VistuTipusSw->setChecked(ops_->VistuTipusSwClick(form_.VistuTipusSw->isChecked()));
    });
}

MainWindowLegacy::~MainWindowLegacy()
{
    recorderLink().setLegacyReplyHandler({});
}

// One operation at a time: the menus stay reachable while one pumps messages.
template <class F>
void MainWindowLegacy::guarded(F &&run)
{
    form_.device().exclusive([&] {
        try {
            run();
        } catch (const DbError &e) {
            WriteDebugLog(QStringLiteral("older family: ") + e.message(), 0);
            ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        }
    });
}

qint32 MainWindowLegacy::selectedPatientCode() const
{
    return form_.dbe_code->text().trimmed().toInt();
}

QList<qint32> MainWindowLegacy::selectedRecordingCodes() const
{
    QList<qint32> codes;
    for (const QListWidgetItem *item : form_.EkgLB->selectedItems())
        codes << item->data(Qt::UserRole).toInt();
    return codes;
}

QString MainWindowLegacy::patientHeader() const
{
    return form_.GetPatientHeader();
}

bool MainWindowLegacy::connectDevice()
{
    return form_.ConnectDevice();
}

void MainWindowLegacy::powerOffDevice()
{
    form_.PowerOffDevice();
}

void MainWindowLegacy::testConnection()
{
    // Inside an operation that already holds the recorder.
    form_.linkOpener().Teszt1Click();
}

void MainWindowLegacy::setStatusText(const QString &text)
{
    form_.StatusPanel[0]->setText(text);
}

void MainWindowLegacy::smallProgressShow(const QString &caption)
{
    SmallProgressDialog &p = form_.progressFormSmall();
    p.setWindowTitle(caption);
    p.start();
}

void MainWindowLegacy::smallProgressSet(int percent)
{
    form_.progressFormSmall().setCurrent(percent);
}

void MainWindowLegacy::smallProgressClose()
{
    form_.progressFormSmall().hide();
}

bool MainWindowLegacy::realtimeButtonEnabled() const
{
    return form_.realtimebtn->isEnabled();
}

void MainWindowLegacy::pressTypeSwitch()
{
    form_.VistuTipusSw->setChecked(true);
}

void MainWindowLegacy::startRealtime()
{
    if (form_.StartRealtimeHook)
        form_.StartRealtimeHook();
    else
        form_.realtimebtn->click();
}

void MainWindowLegacy::openOlderFamilyViewer(const QByteArray &bytes)
{
    if (OpenViewerHook) {
        OpenViewerHook(bytes);
        return;
    }
    form_.ViewerForm = ViewerWindow::OpenOlderFamily(
        &form_, &form_, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

QString MainWindowLegacy::chooseProgramFile()
{
    if (ChooseFileHook)
        return ChooseFileHook(true);
    return QFileDialog::getOpenFileName(&form_, QString(), DialogStart(QString()), QStringLiteral("*.bin;;*.*"));
}

QString MainWindowLegacy::chooseDataFile()
{
    if (ChooseFileHook)
        return ChooseFileHook(false);
    return QFileDialog::getOpenFileName(&form_, QString(), DialogStart(QString()));
}

bool MainWindowLegacy::debugChecked() const
{
    return form_.cb_debug->isChecked();
}

void MainWindowLegacy::debugLine(const QString &text)
{
    form_.Memo1->appendPlainText(text);
}

// ---------------------------------------------------------------- the window's part

void MainWindow::createLegacy()
{
    FLegacy = new MainWindowLegacy(*this);
}

LegacyLink *MainWindow::legacyLink()
{
    return FLegacy ? &FLegacy->link() : nullptr;
}

LegacyOperations &MainWindow::legacyOperations()
{
    return FLegacy->operations();
}

bool MainWindow::SetLegacyMode(int user)
{
    return FLegacy && FLegacy->operations().SetLegacyMode(user);
}

void MainWindow::WMLegacyReply()
{
    RecorderLink &link = recorderLink();
    while (link.LegacyRing.count() > 15)
        link.DecodeLegacyReply();
}

void MainWindowDevice::legacyFrameSent(const QByteArray &frame)
{
    if (form_.cb_dump->isChecked())
        form_.Memo1->appendPlainText(QStringLiteral("Sent: ") + LegacyHex(frame));
}

void MainWindowDevice::legacyStatusChanged()
{
    form_.ShowDeviceStatus();
}

void MainWindowDevice::legacyAnalysisEnded(std::uint8_t result)
{
    const int closeMs = recorderLink().LegacyLimit.analysisCloseMs;
    if (form_.realtimeWindow && form_.realtimeWindow->legacyAnalysisEnded(result, closeMs))
        return;
    ShowMessageDlg(QStringLiteral("End of analyzis ") + QString::number(result), MsgDlgType::Information, mbOK);
}

} // namespace sirmon
