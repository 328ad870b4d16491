/*
 * Joins the older recorder family's operations to the main window. The constructor builds
 * LegacyOperations over the shared recorder link, adds the recorder and debug menu items, and
 * sends each item to one operation that runs under the device's exclusive hold. The other
 * MainWindowLegacy methods are the callbacks those operations use to reach the window: patient and
 * recording selection, status text, the small progress dialog, the real-time start, the viewer,
 * file choice and debug output. The window's part creates this object, forwards mode changes to it
 * and drains the link's reply ring, and MainWindowDevice shows sent frames, status changes and the
 * end of an analysis.
 */
#include "mainwin/ui/mainwindow_legacy.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/texttables.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"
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
#include <QPlainTextEdit>
#include <QToolButton>
#include <span>

namespace sirmon {

// With the window as QObject parent, Qt deletes this object together with the window, and the
// destructor then clears the link's reply handler.
MainWindowLegacy::MainWindowLegacy(MainWindow &form)
    : QObject(&form), m_form(form), m_binding(recorderLink())
{
    setObjectName(QStringLiteral("MainFormLegacy"));
    // appDatabase is dereferenced here, so a database must be open before this object is made;
    // *this is handed over as the operations' host.
    m_operations = std::make_unique<LegacyOperations>(recorderLink(), m_form.linkOpener(), *appDatabase, *this);
    recorderLink().setLegacyReplyHandler([f = &m_form] { f->handleLegacyReply(); });

    // The window is itself the registry; both helpers add an item under its text and object name,
    // one to the recorder menu and one to its debug menu.
    ActionRegistry &registry = form;
    const auto m = [&](const QString &text, const char *name) {
        return registry.addMenuItem(ActionRegistry::MenuPlace::RecorderMenu, text, name);
    };
    const auto d = [&](const QString &text, const char *name) {
        return registry.addMenuItem(ActionRegistry::MenuPlace::RecorderDebugMenu, text, name);
    };
    loadAsReferenceAction = m(QStringLiteral("Felvétel letöltése referenciaként"), "Felvtelletltsereferenciaknt1");
    writeReferenceBackAction = m(QStringLiteral("Referencia visszaírása"), "Referenciavisszairas1");
    swapOldReferenceAction = m(QStringLiteral("Régi referencia lecserélése"), "Rgireferenciajracserlse1");
    eraseRecorderAction = m(QStringLiteral("Felvételek törlése"), "Felvtelektrlse1");
    acceptReferenceAction = m(QStringLiteral("Referencia elfogadása"), "ReferenciaOK1");
    startAnalysisAction = d(QStringLiteral("Start analysis"), "Startanalysis1");
    readMemoryAction = d(QStringLiteral("Download 2"), "Download21");
    sendProgramFileAction = d(QStringLiteral("Send file"), "Sendfile1");
    sendProgramAndAnalyseAction = d(QStringLiteral("Teszt"), "Filekldse1");
    sendDataFileAction = d(QStringLiteral("Download data"), "Downloaddata1");

    LegacyOperations *ops = m_operations.get();
    // Each action is paired with the operation it runs; the lambda copies the member pointer,
    // because the array and the loop's binding end with the constructor.
    const std::pair<QAction *, void (LegacyOperations::*)()> items[] = {
        {loadAsReferenceAction, &LegacyOperations::loadRecordingAsReference},
        {writeReferenceBackAction, &LegacyOperations::writeReferenceBack},
        {swapOldReferenceAction, &LegacyOperations::swapOldReferenceBack},
        {eraseRecorderAction, &LegacyOperations::eraseRecorder},
        {acceptReferenceAction, &LegacyOperations::acceptReference},
        {startAnalysisAction, &LegacyOperations::startAnalysis},
        {readMemoryAction, &LegacyOperations::readRecorderMemory},
        {sendProgramFileAction, &LegacyOperations::sendProgramFile},
        {sendProgramAndAnalyseAction, &LegacyOperations::sendProgramAndAnalyse},
        {sendDataFileAction, &LegacyOperations::uploadDataFile},
    };
    for (const auto &[action, handler] : items)
        connect(action, &QAction::triggered, this, [this, ops, h = handler] { guarded([&] { (ops->*h)(); }); });
    connect(m_form.recorderTypeSwitch, &QToolButton::clicked, this, [this] {
        // The switch's checked state is set to whatever typeSwitchClicked returns, so the
        // operation can undo the user's toggle.
        m_form.recorderTypeSwitch->setChecked(m_operations->typeSwitchClicked(m_form.recorderTypeSwitch->isChecked()));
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
    // DbError is logged and shown inside the exclusive hold; any other exception passes on to the
    // caller.
    m_form.device().exclusive([&] {
        try {
            run();
        } catch (const DbError &e) {
            writeDebugLog(QStringLiteral("older family: ") + e.message(), 0);
            showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        }
    });
}

qint32 MainWindowLegacy::selectedPatientCode() const
{
    // The code is read from the edit's text, and text that is not a number gives 0.
    return m_form.patientCodeEdit->text().trimmed().toInt();
}

QList<qint32> MainWindowLegacy::selectedRecordingCodes() const
{
    QList<qint32> codes;
    // Each selected item keeps its recording code in Qt::UserRole; the codes follow the order that
    // selectedItems returns.
    for (const QListWidgetItem *item : m_form.recordingList->selectedItems())
        codes << item->data(Qt::UserRole).toInt();
    return codes;
}

QString MainWindowLegacy::patientHeader() const
{
    return m_form.patientHeader();
}

bool MainWindowLegacy::connectDevice()
{
    return m_form.connectDevice();
}

void MainWindowLegacy::powerOffDevice()
{
    m_form.powerOffDevice();
}

void MainWindowLegacy::testConnection()
{
    // Inside an operation that already holds the recorder.
    m_form.linkOpener().testConnection();
}

void MainWindowLegacy::setStatusText(const QString &text)
{
    m_form.statusPanel[0]->setText(text);
}

void MainWindowLegacy::smallProgressShow(const QString &caption)
{
    SmallProgressDialog &p = m_form.smallProgressDialog();
    p.setWindowTitle(caption);
    // The title is set before start, and smallProgressSet then moves the same dialog that the
    // window keeps.
    p.start();
}

void MainWindowLegacy::smallProgressSet(int percent)
{
    m_form.smallProgressDialog().setCurrent(percent);
}

void MainWindowLegacy::smallProgressClose()
{
    m_form.smallProgressDialog().hide();
}

bool MainWindowLegacy::realtimeButtonEnabled() const
{
    return m_form.realtimeButton->isEnabled();
}

void MainWindowLegacy::pressTypeSwitch()
{
    m_form.recorderTypeSwitch->setChecked(true);
}

void MainWindowLegacy::startRealtime()
{
    // The operation that asks for it is still under way: past the button's
    // guard, which is there for the user's own starts.
    if (m_form.realtime().startHook)
        m_form.realtime().startHook();
    else if (m_form.realtimeButton->isEnabled())
        m_form.startRealtimeMeasurement(RealtimeKind::Ordinary);
}

void MainWindowLegacy::openOlderFamilyViewer(const QByteArray &bytes)
{
    // When the hook is set it receives the bytes and no viewer is opened.
    if (openViewerHook) {
        openViewerHook(bytes);
        return;
    }
    // The bytes are passed as a span of unsigned bytes, and the new viewer is kept as the window's
    // lastViewer.
    m_form.lastViewer = ViewerWindow::openOlderFamily(
        &m_form, &m_form, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size())));
}

QString MainWindowLegacy::chooseProgramFile()
{
    // True asks for a program file and false for a data file; only the program dialog offers the
    // *.bin filter first.
    if (chooseFileHook)
        return chooseFileHook(true);
    return QFileDialog::getOpenFileName(&m_form, QString(), dialogStart(QString()), QStringLiteral("*.bin;;*.*"));
}

QString MainWindowLegacy::chooseDataFile()
{
    if (chooseFileHook)
        return chooseFileHook(false);
    return QFileDialog::getOpenFileName(&m_form, QString(), dialogStart(QString()));
}

bool MainWindowLegacy::debugChecked() const
{
    return m_form.debugCheck->isChecked();
}

void MainWindowLegacy::debugLine(const QString &text)
{
    m_form.debugMemo->appendPlainText(text);
}

// ---------------------------------------------------------------- the window's part

void MainWindow::createLegacy()
{
    m_legacy = new MainWindowLegacy(*this);
}

LegacyLink *MainWindow::legacyLink()
{
    // Null until createLegacy has run.
    return m_legacy ? &m_legacy->link() : nullptr;
}

LegacyOperations &MainWindow::legacyOperations()
{
    // Unchecked, so createLegacy must have run before this is called.
    return m_legacy->operations();
}

bool MainWindow::setLegacyMode(int user)
{
    // False when the legacy part does not exist or the operations refuse the mode.
    return m_legacy && m_legacy->operations().setLegacyMode(user);
}

void MainWindow::handleLegacyReply()
{
    RecorderLink &link = recorderLink();
    // decodeLegacyReply is called for as long as the ring holds more than 15 entries; with 15 or
    // fewer nothing is decoded, and the rest waits for the next reply.
    while (link.legacyRing.count() > 15)
        link.decodeLegacyReply();
}

void MainWindowDevice::legacyFrameSent(const QByteArray &frame)
{
    // Sent frames are shown only while the dump box is checked.
    if (m_form.dumpCheck->isChecked())
        m_form.debugMemo->appendPlainText(QStringLiteral("Sent: ") + legacyHex(frame));
}

void MainWindowDevice::legacyStatusChanged()
{
    m_form.showDeviceStatus();
}

void MainWindowDevice::legacyAnalysisEnded(std::uint8_t result)
{
    const int closeMs = recorderLink().legacyLimit.analysisCloseMs;
    RealtimeWindow *window = m_form.realtime().window();
    // An open real-time window can take the result and close itself after analysisCloseMs;
    // otherwise, or when it declines, the result code is shown in a message box.
    if (window && window->legacyAnalysisEnded(result, closeMs))
        return;
    showMessageDlg(QStringLiteral("End of analyzis ") + QString::number(result), DialogType::Information, DialogButton::Ok);
}

} // namespace sirmon
