/*
 * Ties the older recorder family's operations to the main form. The constructor builds
 * LegacyOperations on the recorder link, the form's link opener and dm1, adds ten menu items and
 * connects each to an operation. Every operation runs under the device's exclusive hold, with
 * database errors logged and shown. The other methods answer the operations by reading or driving
 * the form's widgets; hooks may replace the viewer, the file dialogs and the realtime start. The
 * last part is the form's and MainFormDevice's side: creating this object, draining replies and
 * reporting status and analysis ends.
 */
#include "mainwin/ui/mainform_legacy.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/dm1.h"
#include "core/texttables.h"
#include "mainwin/ui/mainform.h"
#include "mainwin/ui/menuitem.h"
#include "mainwin/ui/mainform_device.h"
#include "mainwin/ui/progressform.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimeform.h"
#include "viewer/ui/offlineform.h"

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

MainFormLegacy::MainFormLegacy(TMainForm &form)
    : QObject(&form), form_(form), binding_(recorderLink())
{
    setObjectName(QStringLiteral("MainFormLegacy"));
    // The operations get this object too; the methods below are what they call on it.
    ops_ = std::make_unique<LegacyOperations>(recorderLink(), form_.linkOpener(), *dm1, *this);
    // The link calls the form whenever a reply arrives; the destructor clears this handler.
    recorderLink().setLegacyReplyHandler([f = &form_] { f->WMLegacyReply(); });

    // The first five items go to the Vistu1 menu, the other five to Vistu21.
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
        // The switch keeps whatever state VistuTipusSwClick returns, so the operation can undo the
        // user's toggle.
        form_.VistuTipusSw->setChecked(ops_->VistuTipusSwClick(form_.VistuTipusSw->isChecked()));
    });
}

MainFormLegacy::~MainFormLegacy()
{
    recorderLink().setLegacyReplyHandler({});
}

// One operation at a time: the menus stay reachable while one pumps messages.
template <class F>
void MainFormLegacy::guarded(F &&run)
{
    form_.device().exclusive([&] {
        // Only DbError is caught: it is logged with an "older family: " prefix and shown in a
        // message box. Other exceptions leave the hold and propagate.
        try {
            run();
        } catch (const DbError &e) {
            WriteDebugLog(QStringLiteral("older family: ") + e.message(), 0);
            ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        }
    });
}

qint32 MainFormLegacy::selectedPatientCode() const
{
    // The code is read from the field's text; an empty or non-numeric field gives 0.
    return form_.dbe_code->text().trimmed().toInt();
}

QList<qint32> MainFormLegacy::selectedRecordingCodes() const
{
    QList<qint32> codes;
    // One code per selected item, read from its UserRole data.
    for (const QListWidgetItem *item : form_.EkgLB->selectedItems())
        codes << item->data(Qt::UserRole).toInt();
    return codes;
}

QString MainFormLegacy::patientHeader() const
{
    return form_.GetPatientHeader();
}

bool MainFormLegacy::connectDevice()
{
    return form_.ConnectDevice();
}

void MainFormLegacy::powerOffDevice()
{
    form_.PowerOffDevice();
}

void MainFormLegacy::testConnection()
{
    // Inside an operation that already holds the recorder.
    form_.linkOpener().Teszt1Click();
}

void MainFormLegacy::setStatusText(const QString &text)
{
    form_.StatusPanel[0]->setText(text);
}

void MainFormLegacy::smallProgressShow(const QString &caption)
{
    TProgressForm_small &p = form_.progressFormSmall();
    // The caption is set before Start shows the window.
    p.setWindowTitle(caption);
    p.Start();
}

void MainFormLegacy::smallProgressSet(int percent)
{
    form_.progressFormSmall().SetCurrent(percent);
}

void MainFormLegacy::smallProgressClose()
{
    form_.progressFormSmall().hide();
}

bool MainFormLegacy::realtimeButtonEnabled() const
{
    return form_.realtimebtn->isEnabled();
}

void MainFormLegacy::pressTypeSwitch()
{
    form_.VistuTipusSw->setChecked(true);
}

void MainFormLegacy::startRealtime()
{
    // A hook replaces the button. Otherwise click does nothing while realtimebtn is disabled, so
    // realtime does not start then.
    if (form_.StartRealtimeHook)
        form_.StartRealtimeHook();
    else
        form_.realtimebtn->click();
}

void MainFormLegacy::openOlderFamilyViewer(const QByteArray &bytes)
{
    if (OpenViewerHook) {
        OpenViewerHook(bytes);
        return;
    }
    // The bytes are passed as a view, not copied, and the opened viewer is kept in the form's
    // ViewerForm.
    form_.ViewerForm = TOffLineForm::OpenOlderFamily(
        &form_, &form_, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

QString MainFormLegacy::chooseProgramFile()
{
    if (ChooseFileHook)
        return ChooseFileHook(true);
    // Program files offer *.bin first, then all files.
    return QFileDialog::getOpenFileName(&form_, QString(), DialogStart(QString()), QStringLiteral("*.bin;;*.*"));
}

QString MainFormLegacy::chooseDataFile()
{
    if (ChooseFileHook)
        return ChooseFileHook(false);
    return QFileDialog::getOpenFileName(&form_, QString(), DialogStart(QString()));
}

bool MainFormLegacy::debugChecked() const
{
    return form_.cb_debug->isChecked();
}

void MainFormLegacy::debugLine(const QString &text)
{
    form_.Memo1->appendPlainText(text);
}

// ---------------------------------------------------------------- the window's part

void TMainForm::createLegacy()
{
    // It is parented to the form, so it is freed with it.
    FLegacy = new MainFormLegacy(*this);
}

LegacyLink *TMainForm::legacyLink()
{
    return FLegacy ? &FLegacy->link() : nullptr;
}

LegacyOperations &TMainForm::legacyOperations()
{
    // Dereferences FLegacy without a check: call it only after createLegacy.
    return FLegacy->operations();
}

bool TMainForm::SetLegacyMode(int user)
{
    return FLegacy && FLegacy->operations().SetLegacyMode(user);
}

void TMainForm::WMLegacyReply()
{
    RecorderLink &link = recorderLink();
    // Decoding repeats while the reply ring counts more than 15; at 15 or fewer the loop stops.
    while (link.LegacyRing.count() > 15)
        link.DecodeLegacyReply();
}

void MainFormDevice::legacyFrameSent(const QByteArray &frame)
{
    // Sent frames are dumped in hex only while the dump box is ticked.
    if (form_.cb_dump->isChecked())
        form_.Memo1->appendPlainText(QStringLiteral("Sent: ") + LegacyHex(frame));
}

void MainFormDevice::legacyStatusChanged()
{
    form_.ShowDeviceStatus();
}

void MainFormDevice::legacyAnalysisEnded(std::uint8_t result)
{
    // The realtime window gets the result and the close delay from LegacyLimit first. The message
    // box shows only when that window is absent or does not take the result.
    const int closeMs = recorderLink().LegacyLimit.analysisCloseMs;
    if (form_.RealtimeForm && form_.RealtimeForm->LegacyAnalysisEnded(result, closeMs))
        return;
    ShowMessageDlg(QStringLiteral("End of analyzis ") + QString::number(result), MsgDlgType::Information, mbOK);
}

} // namespace sirmon
