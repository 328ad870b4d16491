// The archive windows: export (with its volume sizes and recording period),
// import, and the small progress window both show. They only collect options
// and report; the work is done by the window-free archive classes.
#pragma once
#include "archive/archivefile.h"
#include "archive/archivewriter.h"

#include <QDateEdit>
#include <QDialog>
#include <QList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace sirmon {

class Database;

// What the main window's lists hold when an export starts.
struct ArchiveListState
{
    QList<qint32> listedPatients;     // the patient list, in list order
    QList<qint32> selectedPatients;   // its selected items, in list order
    qint32 currentPatient = -1;       // the item at the list's current index
    QList<qint32> recordingList;      // the recording list, in list order
    QList<bool> recordingSelected;    // its selection
    bool patientFilterActive = false;
};

// The progress window of compression and decompression.
class CompressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CompressDialog(QWidget *parent = nullptr);
    void setProgress(qint64 done, qint64 total);
    QProgressBar *progressBar = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
};

// A date edit that may be empty (shown blank at its minimum date).
class OptionalDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit OptionalDateEdit(QWidget *parent = nullptr);
    QDate dateOrNull() const;
    void setDateOrNull(const QDate &d);
};

class ExportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ExportDialog(Database &dm, QWidget *parent = nullptr);
    ~ExportDialog() override;

    QLineEdit *fileNameEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QComboBox *volumeSizeCombo = nullptr;
    QLabel *estimatedSizeLabel = nullptr;
    // What the start button writes, named before it writes: the patient and
    // how many of its recordings, or how many patients.
    QLabel *contentLabel = nullptr;
    QLabel *periodLabel = nullptr;
    OptionalDateEdit *periodFromEdit = nullptr;
    OptionalDateEdit *periodToEdit = nullptr;
    QPushButton *todayButton = nullptr;  // "Ma"
    QPushButton *startButton = nullptr;  // "Indít"
    QPushButton *closeButton = nullptr;  // "Bezár"

    bool archiveMode = false;
    bool silent = false;
    QString errorText;
    // The start button wrote the file (not kept by a "no" to the overwrite question).
    bool exported = false;

    // The main window's lists; set before the window is shown.
    ArchiveListState lists;
    // The main window's own partner selection of the recording list; when
    // unset the data module is asked directly.
    std::function<QList<bool>(const QList<qint32> &, const QList<bool> &)> selectLinkedRecordings;
    // Volume questions and free space; the program's defaults unless a test sets them.
    VolumeHooks hooks;

    // Shows the date edits for the archive mode.
    void setArchiveMode(bool on);
    void setEstimatedSize(qint64 kilobytes);
    // Fills the content line from the lists (partners of selected recordings
    // counted, as the export adds them).
    void describeContent();

    // Writes the archive; the patient count of the archive mode is counted in
    // the same snapshot as the rows, so `patientCount` only has to be > 0.
    bool exportToFile(const QString &fileName, qint32 patientCount);
    void startExport();
    void setPeriodToToday();
    void proposePeriodFileName();

    // True after exportToFile found nothing to write in the period.
    bool nothingExported() const { return m_nothing; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void report(MessageId message, const QString &detail);
    QList<bool> linkedSelection() const;
    Database &m_dm;
    bool m_nothing = false;
    ArchiveExportResult m_written;
};

class ImportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ImportDialog(Database &dm, QWidget *parent = nullptr);
    ~ImportDialog() override;

    QLineEdit *fileNameEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QPushButton *startButton = nullptr;  // "Mehet..."
    QProgressBar *progressBar = nullptr;

    bool silent = false;
    bool running = false;
    qint32 importedPatientCode = -1;
    qint32 latestEcgCode = -1;
    // A silent import's failure text (no dialog is shown then).
    QString errorText;

    // The main window's LoadPatientList(0), called after a completed import.
    std::function<void()> reloadPatientList;
    VolumeHooks hooks;

    void startImport();

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void report(const QString &text);
    Database &m_dm;
};

// What the main window's menu items call.
// "Páciens adatainak exportja": the selected patients (or recordings).
void runPatientExportMenu(Database &dm, const ArchiveListState &lists, QWidget *parent,
                          std::function<QList<bool>(const QList<qint32> &, const QList<bool> &)> selectLinked = {});
// "Teljes adatbázis archiválása": every listed patient, optionally a period.
void runArchiveExportMenu(Database &dm, const ArchiveListState &lists, QWidget *parent);
// "Páciens adatainak importja" and "Teljes adatbázis visszaállítása".
void runImportMenu(Database &dm, QWidget *parent, std::function<void()> reloadPatientList);

// The "DUMP=" request: a silent import of `path`.
struct SilentImportResult
{
    bool completed = false;  // false: running stayed set, nothing is selected
    qint32 importedPatientCode = -1;
    qint32 latestEcgCode = -1;
    QString errorText;
};
SilentImportResult importArchiveSilently(Database &dm, const QString &path, std::function<void()> reloadPatientList);

// The debug-mode "Import" button: the older layout from a file the user
// chooses; a failure is shown as an error and stores nothing.
void runOlderLayoutImport(Database &dm, QWidget *parent, std::function<void()> reloadPatientList);

// The proposed file name of a patient export (without folder).
QString proposedExportFileName(Database &dm, const QList<qint32> &selectedPatients, const QDate &today);

// What the import window proposes: the archive this program wrote last while
// it is there, else the newest archive in the home folder, else the home
// folder itself (never a file that does not exist).
QString proposedImportFileName();

} // namespace sirmon
