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
    connect(Pciensadatainakexportja1, &QAction::triggered, this, [this] { PatientExportMenuClick(); });
    connect(Teljesadatbzisarchivlsa1, &QAction::triggered, this, [this] { ArchiveExportMenuClick(); });
    // Both import items open the same window.
    connect(Pciensadatainakimportja1, &QAction::triggered, this, [this] { ImportMenuClick(); });
    connect(Teljesadatbzisvisszalltsa1, &QAction::triggered, this, [this] { ImportMenuClick(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

ArchiveListState MainWindow::archiveLists() const
{
    ArchiveListState s;
    for (int i = 0; i < PaciensLB->count(); ++i) {
        const QListWidgetItem *item = PaciensLB->item(i);
        s.listedPatients << itemCode(item);
        if (item->isSelected())
            s.selectedPatients << itemCode(item);
    }
    s.currentPatient = itemCode(PaciensLB->currentItem());
    for (int i = 0; i < EkgLB->count(); ++i) {
        s.recordingList << itemCode(EkgLB->item(i));
        s.recordingSelected << EkgLB->item(i)->isSelected();
    }
    s.patientFilterActive = !FPatients->FPatientFilterSql.isEmpty();
    return s;
}

void MainWindow::PatientExportMenuClick()
{
    runPatientExportMenu(FPatients->store().dm(), archiveLists(), this);
}

void MainWindow::ArchiveExportMenuClick()
{
    runArchiveExportMenu(FPatients->store().dm(), archiveLists(), this);
}

void MainWindow::ImportMenuClick()
{
    runImportMenu(FPatients->store().dm(), this, [this] { FPatients->ReloadKeepingPatient(); });
}

void MainWindow::Button4Click()
{
    runOlderLayoutImport(FPatients->store().dm(), this, [this] { FPatients->ReloadKeepingPatient(); });
}

SilentImportResult MainWindow::ImportArchiveSilently(const QString &path)
{
    return importArchiveSilently(FPatients->store().dm(), path, [this] { FPatients->ReloadKeepingPatient(); });
}

} // namespace sirmon
