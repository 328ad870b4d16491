// The main window's archive menus: what the lists hold goes to the archive
// windows, and a finished import shows the list anew.
#include "mainwin/ui/mainwindow.h"

#include "core/database.h"
#include "mainwin/ui/archivedialogs.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>

namespace sirmon {

namespace {

qint32 itemCode(const QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

} // namespace

void MainWindow::connectArchiveMenus()
{
    connect(patientExportAction, &QAction::triggered, this, [this] { exportPatients(); });
    connect(archiveExportAction, &QAction::triggered, this, [this] { exportArchive(); });
    // Both import items open the same window.
    connect(patientImportAction, &QAction::triggered, this, [this] { importArchive(); });
    connect(archiveRestoreAction, &QAction::triggered, this, [this] { importArchive(); });
    connect(olderImportButton, &QPushButton::clicked, this, [this] { importOlderArchive(); });
}

ArchiveListState MainWindow::archiveLists() const
{
    ArchiveListState s;
    for (int i = 0; i < patientList->count(); ++i) {
        const QListWidgetItem *item = patientList->item(i);
        s.listedPatients << itemCode(item);
        if (item->isSelected())
            s.selectedPatients << itemCode(item);
    }
    s.currentPatient = itemCode(patientList->currentItem());
    for (int i = 0; i < recordingList->count(); ++i) {
        s.recordingList << itemCode(recordingList->item(i));
        s.recordingSelected << recordingList->item(i)->isSelected();
    }
    s.patientFilterActive = !m_patients->m_patientFilterSql.isEmpty();
    return s;
}

void MainWindow::exportPatients()
{
    runPatientExportMenu(m_patients->store().dm(), archiveLists(), this);
}

void MainWindow::exportArchive()
{
    runArchiveExportMenu(m_patients->store().dm(), archiveLists(), this);
}

void MainWindow::importArchive()
{
    runImportMenu(m_patients->store().dm(), this, [this] { m_patients->reloadKeepingPatient(); });
}

void MainWindow::importOlderArchive()
{
    runOlderLayoutImport(m_patients->store().dm(), this, [this] { m_patients->reloadKeepingPatient(); });
}

SilentImportResult MainWindow::importArchiveWithoutDialog(const QString &path)
{
    return importArchiveSilently(m_patients->store().dm(), path, [this] { m_patients->reloadKeepingPatient(); });
}

} // namespace sirmon
