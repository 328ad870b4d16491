// The archive menus: what the main window's lists hold goes to the archive
// windows, and a finished import shows the patient list anew.
#pragma once
#include <QObject>
#include <QString>

namespace sirmon {

class MainWindow;
struct SilentImportResult;

class MainWindowArchives : public QObject
{
    Q_OBJECT
public:
    // Registers the export, import and restore entries and the older
    // layout's import button with `form`.
    explicit MainWindowArchives(MainWindow &form);

    void exportPatients();
    void exportArchive();
    void importArchive();
    void importOlderArchive();
    // The archive import a "DUMP=" request runs: no dialog, the list reloaded
    // when it completes; what to select is the request's business.
    SilentImportResult importArchiveWithoutDialog(const QString &path);

private:
    void reloadPatients();

    MainWindow &m_form;
};

} // namespace sirmon
