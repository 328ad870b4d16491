/*
 * Wires the main window's archive menu items and the older-layout import button to the archive
 * export and import routines. Each routine gets the patient store's database and the window as
 * parent; exports also get the window's archive lists, and imports get a callback that reloads the
 * patient list. The object is a child of the window, so Qt deletes it along with the window.
 */
#include "mainwin/ui/mainwindow_archive.h"

#include "core/database.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/mainwindow.h"

namespace sirmon {

MainWindowArchives::MainWindowArchives(MainWindow &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("MainFormArchives"));
    // The window itself is the action registry the handlers are attached to.
    ActionRegistry &registry = form;
    using Item = ActionRegistry::MenuItem;
    registry.onMenuItem(Item::PatientExport, [this] { exportPatients(); });
    registry.onMenuItem(Item::ArchiveExport, [this] { exportArchive(); });
    // Both import items open the same window.
    registry.onMenuItem(Item::PatientImport, [this] { importArchive(); });
    registry.onMenuItem(Item::ArchiveRestore, [this] { importArchive(); });
    registry.onButton(ActionRegistry::Button::OlderImport, [this] { importOlderArchive(); });
}

void MainWindowArchives::reloadPatients()
{
    // Passed as the completion callback of every import, so the list reflects imported patients
    // without losing the current one.
    m_form.patients().reloadKeepingPatient();
}

void MainWindowArchives::exportPatients()
{
    runPatientExportMenu(m_form.patients().store().dm(), m_form.archiveLists(), &m_form);
}

void MainWindowArchives::exportArchive()
{
    runArchiveExportMenu(m_form.patients().store().dm(), m_form.archiveLists(), &m_form);
}

void MainWindowArchives::importArchive()
{
    runImportMenu(m_form.patients().store().dm(), &m_form, [this] { reloadPatients(); });
}

void MainWindowArchives::importOlderArchive()
{
    runOlderLayoutImport(m_form.patients().store().dm(), &m_form, [this] { reloadPatients(); });
}

SilentImportResult MainWindowArchives::importArchiveWithoutDialog(const QString &path)
{
    // The result goes back to the caller, which selects the imported patient and recording itself.
    return importArchiveSilently(m_form.patients().store().dm(), path, [this] { reloadPatients(); });
}

} // namespace sirmon
