// The main window's side of a viewer's store button and close query: the
// recorder's state, the parameter file, the recording list after a store,
// and the silent archive of the new recording for the server.
#include "core/debuglog.h"
#include "core/database.h"
#include "core/appevents.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_sharing.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"

#include <QListWidget>
#include <QToolButton>

namespace sirmon {

void MainWindow::setLinkUp()
{
    recorderLink().linkUp = true;
}

int MainWindow::deviceType() const
{
    return m_device ? m_device->opener().deviceType : 0;
}

void MainWindow::postAskPowerOff()
{
    postAppEvent(this, AppEvent::AskPowerOff);
}

QString MainWindow::paramFilePath() const
{
    return m_device ? m_device->paramFilePath() : QString();
}

void MainWindow::recordingStored()
{
    showSelectedPatient();
    if (recordingList->count() > 0) {
        recordingList->clearSelection();
        recordingList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    refreshRecordingList();
    realtimeButton->setEnabled(false);
    if (newProtocol() && !m_gdtMode && m_device)
        m_device->setGrabDataEnabled(false);
    if (m_paramFileMode || m_gdtMode)
        realtimeButton->setEnabled(true);
}

void MainWindow::viewerClosed()
{
    refreshRecordingList();
    // Looking at a recording changes neither the patient nor the recorder: the
    // measurement buttons follow them again, also after the viewer a download
    // opened.
    m_patients->updateMeasurementButtons();
}

bool MainWindow::exportToFile(const QString &fileName, qint32 mode)
{
    // The patient the fields show is the one just measured and stored, also
    // when the list does not show them. Without one there is nothing to
    // send: an archive without a patient never passes for an upload.
    const qint32 shown = patientCodeEdit->text().trimmed().toInt();
    if (shown <= 0) {
        writeDebugLog(QStringLiteral("upload archive not written: no patient shown"), 0);
        return false;
    }
    ArchiveListState lists = archiveLists();
    if (lists.currentPatient != shown) {
        lists.currentPatient = shown;
        lists.selectedPatients = {shown};
    }
    ExportDialog form(*appDatabase, this);
    form.silent = true;
    form.lists = lists;
    const bool ok = form.exportToFile(fileName, mode);
    if (!ok)
        writeDebugLog(QStringLiteral("upload archive not written: ") + form.errorText, 0);
    return ok;
}

QString MainWindow::postFileToServer(const QString &fileName)
{
    return m_sharing->postFileToServer(fileName);
}

void MainWindow::uploadAfterRawStore()
{
    m_sharing->uploadAfterRawStore();
}

} // namespace sirmon
