/*
 * Export and import windows for archive files, a progress window for compressing, and the entry
 * points the main window calls. The menu functions give an ExportDialog a copy of the list state;
 * it describes what will go out, and on start builds an ArchiveExportRequest in one of three modes
 * (listed patients over an optional period, the current patient's chosen recordings, or whole
 * selected patients) for exportArchive. ImportDialog feeds the named file to an ArchiveImporter
 * and reports what was stored. Both can run silent, keeping the error in errorText instead of
 * showing it; each window's place is saved on close and restored when built. The path the export
 * wrote last in this run becomes the import's proposed file.
 */
#include "mainwin/ui/archivedialogs.h"

#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/globals.h"
#include "core/database.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/texttables.h"
#include "core/textutil.h"
#include "core/windowpos.h"
#include "core/ui/language.h"
#include "archive/archivedb.h"
#include "archive/archivemerge.h"
#include "archive/archiveolder.h"
#include "archive/archivewriter.h"
#include "mainwin/recordinglaunch.h"
#include "mainwin/ui/nullabledate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace sirmon {
namespace {

// The one filter used by the save and open browse dialogs and by the older-layout import.
const QString kFileFilter = QStringLiteral("EKG Export file (*.dat)");

// Never smaller than what shows the whole content (the proposed file's path
// included) and the whole title.
void growToContent(QWidget &w)
{
    // Pixels added to the title's text width for the title bar's buttons: a 200 px title asks for
    // at least 320 px.
    constexpr int titleBarButtons = 120;
    // expandedTo keeps the larger of each dimension, so the 0 height leaves the height to the size
    // hint.
    const QSize least = w.sizeHint().expandedTo(
        QSize(w.fontMetrics().horizontalAdvance(w.windowTitle()) + titleBarButtons, 0));
    // Only ever grows: a restored size larger than needed is kept.
    w.resize(w.size().expandedTo(least));
}

// Window position and size in the settings file's section of the window.
void restoreWindowPlace(QWidget &w, const QString &section)
{
    const QRect g = w.geometry();
    // The current position is what readWindowPos gets as fallback, with a zero size.
    const WindowPos pos = readWindowPos(section, {g.x(), g.y(), 0, 0});
    w.move(pos.left, pos.top);
    w.resize(pos.width, pos.height);
    // Applied after the stored size, so a stored size that is too small, or zero, is widened to
    // what the content needs.
    growToContent(w);
}

void saveWindowPlace(const QWidget &w, const QString &section)
{
    writeWindowPos(section, {w.x(), w.y(), w.width(), w.height()});
}

struct BusyCursor
{
    // Set and restore are paired by scope, so the wait cursor ends on every exit from the block
    // that holds it.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The volume questions of an interactive window go through the dialog layer;
// NextDisk names the file it wants.
VolumeHooks interactiveHooks(bool importing)
{
    // Starts from the default hooks and replaces only ask.
    VolumeHooks h = VolumeHooks::defaults();
    h.ask = [importing](MessageId message, const QString &fileName) {
        // Only the import can refuse the next volume (Ok or Cancel); the export offers Ok alone.
        // True only when Ok is pressed.
        if (message == MessageId::NextDisk) {
            const QString text = MessageTable[MessageId::NextDisk] + QStringLiteral("\n") + fileName;
            return showMessageDlg(text, DialogType::Confirmation, importing ? (DialogButton::Ok | DialogButton::Cancel) : DialogButton::Ok) == DialogResult::Ok;
        }
        // Any other volume message is a warning, again true only on Ok.
        return showMessageDlg(MessageTable[message], DialogType::Warning, DialogButton::Ok | DialogButton::Cancel) == DialogResult::Ok;
    };
    return h;
}

// A file name field that asks for room for its whole path (within reason),
// so the window opens showing it.
class PathEdit : public QLineEdit
{
public:
    explicit PathEdit(QWidget *parent) : QLineEdit(parent)
    {
        // Each text change makes the layout ask for sizeHint again, so the wanted width follows
        // the path.
        connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        constexpr int mostWidth = 900;
        constexpr int framesAndCursor = 16;
        QSize s = QLineEdit::sizeHint();
        const int wanted = fontMetrics().horizontalAdvance(text()) + framesAndCursor;
        // Width at least the default hint and at most 900: a path 500 px wide asks for 516 px, one
        // 1200 px wide for 900.
        s.setWidth(qBound(s.width(), wanted, mostWidth));
        return s;
    }
};

// edit and browse are out parameters: the caller's members point at the new widgets after the
// call.
QWidget *fileRow(QWidget *parent, QLineEdit *&edit, QPushButton *&browse)
{
    auto *row = new QWidget(parent);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    edit = new PathEdit(row);
    edit->setObjectName(QStringLiteral("FilenameEdit1"));
    browse = new QPushButton(QStringLiteral("..."), row);
    l->addWidget(edit, 1);
    l->addWidget(browse);
    return row;
}

QString withDefaultExtension(const QString &name)
{
    // Adds ".dat" only when there is no suffix: "backup" becomes "backup.dat", "backup.old" is
    // kept.
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".dat") : name;
}

// The archive the export window wrote last in this run.
QString &lastWrittenArchive()
{
    // A function-local static: empty until an export in this run succeeds.
    static QString path;
    return path;
}

// Name and first name as the patient list shows them; empty when not found.
QString patientName(Database &dm, qint32 code)
{
    try {
        QSqlQuery q = dm.openSql(QStringLiteral("select name, keresztnev from patient where code=?"), {code});
        // Only the first row is read; no row gives the empty result below.
        if (q.isValid())
            return (q.value(0).toString().trimmed() + QLatin1Char(' ') + q.value(1).toString().trimmed()).trimmed();
    } catch (const DbError &) {
        // Only a caption: the export itself reports a database that fails.
    }
    return {};
}

// What the import stored, as the export says what it wrote.
QString importedText(const ArchiveImportStats &stats, const QString &fileName)
{
    // Patients count added plus updated ones, recordings count added plus rewritten ones.
    QString text = MessageTable[MessageId::Done] + QLatin1Char('\n')
                   + MessageTable[MessageId::ImportStored]
                         .arg(stats.patientsAdded + stats.patientsUpdated)
                         .arg(stats.recordingsAdded + stats.recordingsRewritten);
    // The kept-recordings line appears only when some were kept.
    if (stats.recordingsKept > 0)
        text += QLatin1Char('\n') + MessageTable[MessageId::ImportKeptRecordings].arg(stats.recordingsKept);
    // Ends with the file's absolute path in native separators.
    return text + QLatin1Char('\n') + QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

// ---- CompressDialog ---------------------------------------------------------------

CompressDialog::CompressDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The window flags give a title bar without the close button, so the window stays until the
    // work ends.
    setWindowTitle(QStringLiteral("Tömörítés folyamatban..."));
    setObjectName(QStringLiteral("Compress"));
    auto *l = new QVBoxLayout(this);
    progressBar = new QProgressBar(this);
    progressBar->setMinimumWidth(300);
    l->addWidget(progressBar);
}

void CompressDialog::setProgress(qint64 done, qint64 total)
{
    // The bar counts in kilobytes so that archives beyond 2 GB fit its int range.
    progressBar->setMaximum(int(std::max<qint64>(1, total / 1024)));
    progressBar->setValue(int(done / 1024));
    // Repaints the bar during the work while keeping clicks and keys from reaching any window.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- OptionalDateEdit --------------------------------------------------------

OptionalDateEdit::OptionalDateEdit(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    // Typed as the patient fields' dates are.
    makeDateEditNullable(this);
}

QDate OptionalDateEdit::dateOrNull() const
{
    // The null date stands for an empty field.
    return nullableDate(this);
}

void OptionalDateEdit::setDateOrNull(const QDate &d)
{
    setNullableDate(this, d);
}

// ---- ExportDialog -------------------------------------------------------------

ExportDialog::ExportDialog(Database &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Adatok exportálása"));
    setObjectName(QStringLiteral("ExportForm"));
    // The export's volume questions: the next-disk request offers Ok only.
    hooks = interactiveHooks(false);
    auto *grid = new QGridLayout(this);
    grid->addWidget(fileRow(this, fileNameEdit, browseButton), 0, 0, 1, 4);
    // A default only; the menu entry points overwrite it before showing.
    fileNameEdit->setText(QDir::homePath() + QStringLiteral("/export.dat"));
    volumeSizeCombo = new QComboBox(this);
    // The combo's index, not its text, goes to volumeCapacity when the export starts.
    volumeSizeCombo->addItems(
        {QStringLiteral("-"), QStringLiteral("1440kB"), QStringLiteral("720kB"), QStringLiteral("360kB")});
    volumeSizeCombo->setCurrentIndex(0);
    grid->addWidget(volumeSizeCombo, 1, 0);
    estimatedSizeLabel = new QLabel(this);
    grid->addWidget(estimatedSizeLabel, 1, 1, 1, 3);
    contentLabel = new QLabel(this);
    contentLabel->setWordWrap(true);
    grid->addWidget(contentLabel, 3, 0, 1, 4);
    periodLabel = new QLabel(QStringLiteral("Felvételek (tól-ig)"), this);
    periodFromEdit = new OptionalDateEdit(this);
    periodToEdit = new OptionalDateEdit(this);
    todayButton = new QPushButton(QStringLiteral("Ma"), this);
    grid->addWidget(periodLabel, 2, 0);
    grid->addWidget(periodFromEdit, 2, 1);
    grid->addWidget(periodToEdit, 2, 2);
    grid->addWidget(todayButton, 2, 3);
    startButton = new QPushButton(QStringLiteral("Indít"), this);
    closeButton = new QPushButton(QStringLiteral("Bezár"), this);
    grid->addWidget(startButton, 4, 0, 1, 2);
    grid->addWidget(closeButton, 4, 2, 1, 2);
    for (auto [w, name, cls] : {std::tuple<QWidget *, const char *, const char *>{periodLabel, "toliglabel", "TLabel"},
                                {todayButton, "Button2", "TButton"}, {startButton, "Button1", "TButton"},
                                {closeButton, "RxSpeedButton1", "TRxSpeedButton"}}) {
        w->setObjectName(QLatin1String(name));
        setComponentClass(w, cls);
    }
    // The period controls stay hidden until a caller turns archive mode on.
    setArchiveMode(false);

    connect(startButton, &QPushButton::clicked, this, [this] { startExport(); });
    connect(todayButton, &QPushButton::clicked, this, [this] { setPeriodToToday(); });
    // Close ends the dialog as Accepted whether or not anything was exported.
    connect(closeButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // A changed date re-proposes the file name, and in archive mode rewrites the content text,
    // whose wording depends on whether a period is set.
    for (OptionalDateEdit *edit : {periodFromEdit, periodToEdit})
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            proposePeriodFileName();
            if (archiveMode)
                describeContent();
        });
    connect(browseButton, &QPushButton::clicked, this, [this] {
        const QString f
            = QFileDialog::getSaveFileName(this, windowTitle(), dialogStart(fileNameEdit->text()), kFileFilter);
        if (!f.isEmpty())
            fileNameEdit->setText(withDefaultExtension(f));
    });
    // Restored last, so the growth to content sees every widget.
    restoreWindowPlace(*this, QStringLiteral("Export"));
}

ExportDialog::~ExportDialog() = default;

void ExportDialog::showEvent(QShowEvent *e)
{
    // Translated texts first: the window grows to what it then shows.
    applyLanguage(this);
    growToContent(*this);
    QDialog::showEvent(e);
}

void ExportDialog::closeEvent(QCloseEvent *e)
{
    saveWindowPlace(*this, QStringLiteral("Export"));
    QDialog::closeEvent(e);
}

void ExportDialog::setArchiveMode(bool on)
{
    archiveMode = on;
    // The four period widgets are shown only in archive mode.
    for (QWidget *w : {static_cast<QWidget *>(periodLabel), static_cast<QWidget *>(periodFromEdit),
                       static_cast<QWidget *>(periodToEdit), static_cast<QWidget *>(todayButton)})
        w->setVisible(on);
}

void ExportDialog::setEstimatedSize(qint64 kilobytes)
{
    estimatedSizeLabel->setText(QString::number(kilobytes) + QStringLiteral(" kB "));
}

QList<bool> ExportDialog::linkedSelection() const
{
    // A copy sized to the recording list: missing entries become false and surplus ones are
    // dropped.
    QList<bool> selected = lists.recordingSelected;
    selected.resize(lists.recordingList.size());
    // With nothing chosen the linked lookup, and its database access, is skipped.
    if (!selected.contains(true))
        return selected;
    // The main window's callback when one was given, otherwise the database-based selection.
    return selectLinkedRecordings ? selectLinkedRecordings(lists.recordingList, selected)
                                  : sirmon::selectLinkedRecordings(m_dm, lists.recordingList, selected);
}

void ExportDialog::describeContent()
{
    QString text;
    bool part = false;
    if (archiveMode) {
        // The wording depends only on whether the two dates make a period.
        const bool period = ArchivePeriod::fromDates(periodFromEdit->dateOrNull(), periodToEdit->dateOrNull()).has_value();
        text = (period ? QStringLiteral("A lista %1 páciense közül azok, akiknek az időszakban van felvétele, "
                                        "az időszak felvételeivel kerülnek az exportba")
                       : QStringLiteral("A lista mind a %1 páciense minden felvételével az exportba kerül"))
                   .arg(lists.listedPatients.size());
    } else {
        QList<bool> selected;
        try {
            selected = linkedSelection();
        } catch (const DbError &) {
            selected = lists.recordingSelected;
        }
        const qsizetype chosen = selected.count(true);
        const qsizetype all = lists.recordingList.size();
        if (chosen > 0) {
            // Marked only when fewer than all are chosen: 2 of 5 is marked, 5 of 5 is not.
            part = chosen < all;
            text = QStringLiteral("%1: %2 felvételéből csak a kijelölt %3 kerül az exportba")
                       .arg(patientName(m_dm, lists.currentPatient))
                       .arg(all)
                       .arg(chosen);
        } else if (lists.selectedPatients.size() == 1) {
            text = QStringLiteral("%1: mind a %2 felvétele az exportba kerül")
                       .arg(patientName(m_dm, lists.selectedPatients.first()))
                       .arg(all);
        } else {
            text = QStringLiteral("%1 kijelölt páciens minden felvétele az exportba kerül")
                       .arg(lists.selectedPatients.size());
        }
    }
    contentLabel->setText(text);
    // Part of a patient's recordings is what a user may not expect: it stands out.
    QFont f = contentLabel->font();
    f.setBold(part);
    contentLabel->setFont(f);
    QPalette pal = contentLabel->palette();
    // The unmarked case sets the application's normal colour back, since a palette that was once
    // set red stays so.
    pal.setColor(QPalette::WindowText, part ? QColor(Qt::red) : QApplication::palette(contentLabel).color(QPalette::WindowText));
    contentLabel->setPalette(pal);
}

void ExportDialog::report(MessageId message, const QString &detail)
{
    // The message table text when there is a message, the detail only when the message is None.
    const QString text = message != MessageId::None ? MessageTable[message] : detail;
    // Silent runs keep only the text of the last report.
    if (silent) {
        errorText = text;
        return;
    }
    showMessageDlg(text, DialogType::Error, DialogButton::Ok);
}

bool ExportDialog::exportToFile(const QString &fileName, qint32 patientCount)
{
    Q_UNUSED(patientCount);
    errorText.clear();
    // Read by startExport right after this call to tell "nothing to export" from a failure.
    m_nothing = false;

    ArchiveExportRequest req;
    req.target = fileName;
    req.capacity = volumeCapacity(volumeSizeCombo->currentIndex());
    req.tempDir = QDir::tempPath();
    try {
        if (archiveMode) {
            req.mode = ArchiveExportRequest::Archive;
            // Archive mode takes every listed patient, not only the selected ones.
            req.patientCodes = lists.listedPatients;
            req.period = ArchivePeriod::fromDates(periodFromEdit->dateOrNull(), periodToEdit->dateOrNull());
        } else {
            // May throw DbError, which is reported as a temporary file failure below.
            const QList<bool> selected = linkedSelection();
            if (selected.contains(true)) {
                // The linked selection replaces the stored one, so it is what later texts
                // describe.
                lists.recordingSelected = selected;
                req.mode = ArchiveExportRequest::Recordings;
                req.patientCodes = {lists.currentPatient};
                // value(i) gives false past the end, so only chosen positions add their recording
                // code.
                for (qsizetype i = 0; i < lists.recordingList.size(); ++i)
                    if (selected.value(i))
                        req.recordingCodes << lists.recordingList[i];
            } else {
                req.mode = ArchiveExportRequest::Patients;
                req.patientCodes = lists.selectedPatients;
            }
        }
    } catch (const DbError &e) {
        report(MessageId::TempFileWriteFailed, e.message());
        return false;
    }

    ArchiveExportResult res;
    // Cleared first, so a failed run leaves no counts behind.
    m_written = {};
    {
        BusyCursor busy;
        // The progress window exists only when not silent; the hook holds a plain pointer, valid
        // because the window lives until the end of this block.
        std::unique_ptr<CompressDialog> progress;
        VolumeHooks h = hooks;
        if (!silent) {
            progress = std::make_unique<CompressDialog>(this);
            progress->setWindowTitle(QStringLiteral("Compressing..."));
            progress->show();
            h.progress = [p = progress.get()](qint64 done, qint64 total) { p->setProgress(done, total); };
        }
        DbArchiveSource source(m_dm);
        // Leaving the block closes the progress window and restores the cursor before any message
        // appears.
        res = exportArchive(source, req, h);
    }
    if (res.ok) {
        m_written = res;
        return true;
    }
    // Not reported here: startExport shows its own information message for it.
    if (res.nothingToExport) {
        m_nothing = true;
        return false;
    }
    // A cancelled export is ended without a message.
    if (res.cancelled)
        return false;
    report(res.message, res.detail);
    return false;
}

void ExportDialog::startExport()
{
    // The period as typed, or nothing when it is no date.
    if (!commitTypedDates(this))
        return;
    const QString file = fileNameEdit->text().trimmed();
    if (file.isEmpty())
        return;
    // An existing file is overwritten only after Yes.
    if (QFileInfo::exists(file)
        && showMessageDlg(QStringLiteral("Ilyen export file van, felülírja?"), DialogType::Confirmation, DialogButton::Yes | DialogButton::No)
               != DialogResult::Yes)
        return;
    // An active patient filter may leave patients out of the archive, so Yes is needed to go on.
    if (archiveMode && lists.patientFilterActive
        && showMessageDlg(MessageTable[MessageId::FilterMayLimitExport], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
        return;
    // Archive mode counts the listed patients and can be 0; otherwise at least 1, since the
    // patient menu refuses an empty selection.
    const qint32 count = archiveMode ? qint32(lists.listedPatients.size())
                                      : qint32(std::max<qsizetype>(1, lists.selectedPatients.size()));
    // Short-circuits: a zero count never reaches exportToFile.
    const bool ok = count > 0 && exportToFile(file, count);
    exported = ok;
    // An empty list and an export that found nothing get the same information message.
    if (count == 0 || m_nothing) {
        showMessageDlg(QStringLiteral("Nincs exportálandó felvétel!"), DialogType::Information, DialogButton::Ok);
        return;
    }
    if (ok && !silent) {
        // Recorded so the import window proposes this file later in the run.
        lastWrittenArchive() = QFileInfo(file).absoluteFilePath();
        showMessageDlg(MessageTable[MessageId::Done] + QStringLiteral("\nAz exportba került: %1 páciens, %2 felvétel\n")
                               .arg(m_written.patientsWritten)
                               .arg(m_written.recordingsWritten)
                           + QDir::toNativeSeparators(lastWrittenArchive()),
                       DialogType::Information, DialogButton::Ok);
    }
    // Only the result is set; the window stays open until Close.
    setResult(QDialog::Accepted);
}

void ExportDialog::setPeriodToToday()
{
    // Both ends today make a one-day period.
    const QDate today = QDate::currentDate();
    periodFromEdit->setDateOrNull(today);
    periodToEdit->setDateOrNull(today);
}

void ExportDialog::proposePeriodFileName()
{
    const auto period = ArchivePeriod::fromDates(periodFromEdit->dateOrNull(), periodToEdit->dateOrNull());
    // Without a period the current file name is left as it is.
    if (!period)
        return;
    // Keeps the folder of the current name and replaces only the file part.
    const QString folder = QFileInfo(fileNameEdit->text()).absolutePath();
    QString name = QStringLiteral("export.dat");
    try {
        if (const auto latest = latestRecordingInPeriod(m_dm, *period)) {
            const QDateTime dt = dateTimeFromStamp(latest);
            // export_, the latest recording's short date made file-safe, then its time in the
            // "hhnnss" format: the file is named after the newest recording in the period.
            name = QStringLiteral("export_") + safeFileName(formatShortDate(dt.date())) + QLatin1Char('_')
                   + formatDateTime(QStringLiteral("hhnnss"), dt) + QStringLiteral(".dat");
        }
    } catch (const DbError &) {
        // Only a proposal: the name stays the plain one.
    }
    fileNameEdit->setText(folder + QLatin1Char('/') + name);
}

// ---- ImportDialog -------------------------------------------------------------

ImportDialog::ImportDialog(Database &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Adatok visszatöltése"));
    setObjectName(QStringLiteral("ImportForm"));
    // The import's volume questions: the next-disk request can be cancelled.
    hooks = interactiveHooks(true);
    auto *l = new QVBoxLayout(this);
    l->addWidget(fileRow(this, fileNameEdit, browseButton));
    // The last export of this run if its file still exists, else the newest archive in the home
    // folder.
    fileNameEdit->setText(proposedImportFileName());
    startButton = new QPushButton(QStringLiteral("Mehet..."), this);
    startButton->setObjectName(QStringLiteral("Button1"));
    setComponentClass(startButton, "TButton");
    l->addWidget(startButton);
    progressBar = new QProgressBar(this);
    // Hidden until the importer first reports progress.
    progressBar->hide();
    l->addWidget(progressBar);
    connect(startButton, &QPushButton::clicked, this, [this] { startImport(); });
    connect(browseButton, &QPushButton::clicked, this, [this] {
        const QString f
            = QFileDialog::getOpenFileName(this, windowTitle(), dialogStart(fileNameEdit->text()), kFileFilter);
        if (!f.isEmpty())
            fileNameEdit->setText(f);
    });
    restoreWindowPlace(*this, QStringLiteral("Import"));
}

ImportDialog::~ImportDialog() = default;

void ImportDialog::showEvent(QShowEvent *e)
{
    // Translated texts first: the window grows to what it then shows.
    applyLanguage(this);
    growToContent(*this);
    QDialog::showEvent(e);
}

void ImportDialog::closeEvent(QCloseEvent *e)
{
    saveWindowPlace(*this, QStringLiteral("Import"));
    QDialog::closeEvent(e);
}

void ImportDialog::report(const QString &text)
{
    if (silent) {
        errorText = text;
        return;
    }
    showMessageDlg(text, DialogType::Error, DialogButton::Ok);
}

void ImportDialog::startImport()
{
    progressBar->hide();
    startButton->setEnabled(false);
    // Cleared only at the end of a successful import; importArchiveSilently takes a true value
    // afterwards as failure.
    running = true;
    errorText.clear();
    bool ok = false;
    ArchiveImportStats stats;
    {
        BusyCursor busy;
        DbArchiveStore store(m_dm);
        ArchiveImporter importer(store);
        importer.recordingProblem = [](const ArchiveRecording &r) {
            // Each recording is checked with recordingShowProblem against its kind, pc, ekg and
            // the program folder.
            return recordingShowProblem(r.kind, r.pc, r.ekg, ProgramDir);
        };
        importer.progress = [this](qint32 done, qint32 total) {
            // The range starts at 1 and ends at least at 1, so a zero total still gives a valid
            // range.
            progressBar->setRange(1, std::max(1, total));
            progressBar->setValue(done);
            progressBar->show();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        std::unique_ptr<CompressDialog> progress;
        VolumeHooks h = hooks;
        if (silent)
            h.ask = [](MessageId, const QString &) { return false; };  // nobody to insert a disk
        else {
            progress = std::make_unique<CompressDialog>(this);
            progress->setWindowTitle(QStringLiteral("Decompressing..."));
            progress->show();
            h.progress = [p = progress.get()](qint64 done, qint64 total) { p->setProgress(done, total); };
        }
        ok = importer.importFile(fileNameEdit->text().trimmed(), QDir::tempPath(), h);
        // The progress window closes before any report appears.
        progress.reset();
        if (ok) {
            importedPatientCode = importer.importedPatientCode();
            latestEcgCode = importer.latestEcgCode();
            stats = importer.stats();
        } else {
            const MessageId msg = importer.failureMessage();
            if (msg == MessageId::KeyConflictOrCancelled) {
                const QString detail = importer.failureDetail();
                // The failure detail follows the conflict text; when there is none, the general
                // import failure line is added.
                report(MessageTable[MessageId::KeyConflictOrCancelled] + detail
                       + (detail.isEmpty() ? QStringLiteral("\n") + MessageTable[MessageId::ImportFailed] : QString()));
            } else if (msg == MessageId::NextDisk) {
                // The user cancelled the volume request: nothing was stored.
                errorText = MessageTable[MessageId::NextDisk] + QStringLiteral(" ") + importer.failureDetail();
            } else if (msg != MessageId::None) {
                report(MessageTable[msg]);
            }
        }
    }
    // Reached on success and failure alike, so the button is always usable again.
    progressBar->hide();
    startButton->setEnabled(true);
    if (!ok)
        return;
    // The list reloads only after a successful import, and only when a callback was given.
    if (reloadPatientList)
        reloadPatientList();
    if (!silent)
        showMessageDlg(importedText(stats, fileNameEdit->text().trimmed()), DialogType::Information, DialogButton::Ok);
    setResult(QDialog::Accepted);
    running = false;
}

// ---- entry points of the main window -------------------------------------------

QString proposedImportFileName()
{
    const QString &last = lastWrittenArchive();
    // The file the export wrote last in this run, while it is still a file.
    if (!last.isEmpty() && QFileInfo(last).isFile())
        return last;
    const QDir home = QDir::home();
    const QFileInfoList archives
        = home.entryInfoList({QStringLiteral("*.dat")}, QDir::Files | QDir::Readable, QDir::Time);
    // With no archive at home, the home folder with a trailing slash.
    return archives.isEmpty() ? home.absolutePath() + QLatin1Char('/') : archives.first().absoluteFilePath();
}

QString proposedExportFileName(Database &dm, const QList<qint32> &selectedPatients, const QDate &today)
{
    const QString date = safeFileName(formatShortDate(today));
    if (selectedPatients.size() == 1) {
        QString name = patientName(dm, selectedPatients.first());
        // Blanks become underscores before the name is made file-safe.
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return safeFileName(name) + QLatin1Char('_') + date + QStringLiteral(".dat");
    }
    // Any other number of selected patients gets a name from the date alone.
    return QStringLiteral("vistu_") + date + QStringLiteral(".dat");
}

void runPatientExportMenu(Database &dm, const ArchiveListState &lists, QWidget *parent,
                          std::function<QList<bool>(const QList<qint32> &, const QList<bool> &)> selectLinked)
{
    // Nothing opens without a selected patient.
    if (lists.selectedPatients.isEmpty()) {
        showMessageDlg(MessageTable[MessageId::NoPatientSelected], DialogType::Warning, DialogButton::Ok);
        return;
    }
    ExportDialog form(dm, parent);
    form.lists = lists;
    form.selectLinkedRecordings = std::move(selectLinked);
    const qsizetype selectedRecordings = lists.recordingSelected.count(true);
    // 4 kB per recording plus 4: three chosen recordings give 16 kB; with none chosen the whole
    // recording list is counted.
    form.setEstimatedSize(4 * ((selectedRecordings > 0 ? selectedRecordings : lists.recordingList.size()) + 1));
    form.fileNameEdit->setText(QDir::homePath() + QLatin1Char('/')
                                + proposedExportFileName(dm, lists.selectedPatients, QDate::currentDate()));
    // Written before exec so the window opens showing it.
    form.describeContent();
    form.exec();
}

void runArchiveExportMenu(Database &dm, const ArchiveListState &lists, QWidget *parent)
{
    ExportDialog form(dm, parent);
    form.lists = lists;
    form.setArchiveMode(true);
    // 4 kB per listed patient.
    form.setEstimatedSize(4 * lists.listedPatients.size());
    form.describeContent();
    form.exec();
}

void runImportMenu(Database &dm, QWidget *parent, std::function<void()> reloadPatientList)
{
    ImportDialog form(dm, parent);
    form.reloadPatientList = std::move(reloadPatientList);
    form.exec();
}

SilentImportResult importArchiveSilently(Database &dm, const QString &path, std::function<void()> reloadPatientList)
{
    // Never shown: the import runs straight from startImport, with no parent and no message boxes.
    ImportDialog form(dm);
    form.silent = true;
    form.reloadPatientList = std::move(reloadPatientList);
    form.fileNameEdit->setText(path);
    form.startImport();
    // Success is read from running, which only a finished successful import clears.
    return {!form.running, form.importedPatientCode, form.latestEcgCode, form.errorText};
}

void runOlderLayoutImport(Database &dm, QWidget *parent, std::function<void()> reloadPatientList)
{
    // The user names the file: a fixed name in the shared temporary folder
    // would import whatever any local user put there.
    QFileDialog ask(parent, QStringLiteral("Import"), QDir::homePath(), kFileFilter);
    ask.setObjectName(QStringLiteral("OlderLayoutFileDialog"));
    ask.setFileMode(QFileDialog::ExistingFile);
    ask.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled dialog or no chosen file ends here without importing.
    if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty())
        return;
    const QString file = ask.selectedFiles().constFirst();
    OlderImportResult res;
    {
        BusyCursor busy;
        // The wait cursor lasts only while the import runs, not during the error message.
        res = importOlderLayout(dm, file);
    }
    // Errors are shown in a box; the list reloads only on success and when a callback was given.
    if (!res.ok)
        showMessageDlg(res.error, DialogType::Error, DialogButton::Ok);
    else if (reloadPatientList)
        reloadPatientList();
}

// ---- Language on show ------------------------------------------------------

void CompressDialog::showEvent(QShowEvent *e)
{
    // Translated texts are applied before the window first appears.
    applyLanguage(this);
    QDialog::showEvent(e);
}

} // namespace sirmon
