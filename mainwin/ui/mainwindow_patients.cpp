// The main window's patient part: it hands its list, fields and buttons to
// PatientPanel and answers the panel's questions about the window.
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_firmware.h"
#include "mainwin/ui/mainwindow_legacy.h"
#include "mainwin/ui/mainwindow_stress.h"

#include "core/database.h"
#include "core/debuglog.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/listcoderole.h"
#include "recorder/recorderlink.h"

#include <QAction>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

namespace sirmon {

void MainWindow::createPatientPanel()
{
    Database *dm = appDatabase;
    if (!dm) {
        // Without a data module every read fails and is reported; the window
        // still gets its patient part so that nothing else has to ask.
        m_noDatabase = std::make_unique<Database>();
        dm = m_noDatabase.get();
    }
    m_patients = new PatientPanel(*this, *dm, *this, this);
    m_patients->setObjectName(QStringLiteral("PatientPanel"));
    m_patients->patientRefreshTimer.setObjectName(QStringLiteral("PatListRefreshTimer"));
    // One refresh timer: the window's name for it is the panel's.
    patientRefreshTimer = &m_patients->patientRefreshTimer;
    m_patients->connectWidgets();
}

void MainWindow::createPatientFilterDialog()
{
    m_patients->createFilterDialog();
}

int MainWindow::loadPatientList(int Mode)
{
    return m_patients->loadPatientList(Mode);
}

void MainWindow::showSelectedPatient()
{
    m_patients->showSelectedPatient();
}

void MainWindow::showUnlistedPatient(qint32 code)
{
    try {
        const std::optional<PatientRecord> record = m_patients->store().readPatient(code);
        if (!record) {
            writeDebugLog(QStringLiteral("patient %1 to show is gone").arg(code));
            return;
        }
        m_patients->showPatientFields(*record);
        m_patients->fillRecordingList(code);
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("patient %1 not shown: ").arg(code) + e.message());
    }
}

void MainWindow::selectFirstPatient()
{
    m_patients->selectFirstPatient();
}

void MainWindow::showPatientFilter()
{
    m_patients->showPatientFilter();
}

void MainWindow::refreshPatientList()
{
    m_patients->refreshPatientList();
}

void MainWindow::refreshPatientsOnTimer()
{
    m_patients->refreshPatientsOnTimer();
}

ArchiveListState MainWindow::archiveLists() const
{
    ArchiveListState s;
    for (int i = 0; i < patientList->count(); ++i) {
        const QListWidgetItem *item = patientList->item(i);
        s.listedPatients << codeOf(item);
        if (item->isSelected())
            s.selectedPatients << codeOf(item);
    }
    // -1 for no current patient, as the archive windows take it.
    s.currentPatient = patientList->currentItem() ? codeOf(patientList->currentItem()) : -1;
    for (int i = 0; i < recordingList->count(); ++i) {
        s.recordingList << codeOf(recordingList->item(i));
        s.recordingSelected << recordingList->item(i)->isSelected();
    }
    s.patientFilterActive = !m_patients->m_patientFilterSql.isEmpty();
    return s;
}

bool MainWindow::linkUp() const
{
    return recorderLink().linkUp;
}

bool MainWindow::newProtocol() const
{
    return m_device && m_device->opener().newProtocol;
}

QString MainWindow::argumentFilePath() const
{
    return m_arguments.isEmpty() ? QString() : QFileInfo(m_arguments.first()).absoluteFilePath();
}

bool MainWindow::mainWindowActive() const
{
    return isActiveWindow();
}

bool MainWindow::refuseWhileRecorderBusy()
{
    return m_device && m_device->refuseWhileBusy();
}

void MainWindow::patientFormOpened(bool open)
{
    // The recorder menu's items that act on the selected patient's recording
    // or its header, or send patients chosen from the list: the patient in
    // the form is not stored yet (or not as shown). "Terheléses EKG" follows
    // its button, which the form takes away.
    QList<QAction *> items;
    if (m_legacy)
        items << m_legacy->loadAsReferenceAction << m_legacy->writeReferenceBackAction
              << m_legacy->swapOldReferenceAction << m_legacy->acceptReferenceAction;
    if (m_firmware)
        items << m_firmware->sendPatientListAction;
    for (QAction *a : items)
        if (a)
            a->setEnabled(!open);
}

void MainWindow::closeMainWindow()
{
    close();
}

} // namespace sirmon
