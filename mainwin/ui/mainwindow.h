// The main window: patient and recording lists, patient fields, the tool bar
// and menus, and the components through which the program reaches the
// recorder, the ergometer and the web. This file holds its life cycle: what
// creation prepares, what closing puts away, its keys and its messages. What
// its buttons and menus do lives with their features.
#pragma once
#include "core/gdtanswer.h"
#include "core/httpget.h"
#include "core/mailsend.h"
#include "forms/ui/mainwindowui.h"
#include "mainwin/ui/diagnosisdialog.h"
#include "mainwin/ui/patientpanel.h"
#include "mainwin/ui/preferencesseams.h"
#include "mainwin/databasegrowth.h"
#include "update/programupdate.h"
#include "mainwin/recordinglaunch.h"
#include "stress/stressparts.h"
#include "viewer/viewerhost.h"

#include <QDateTime>
#include <QMainWindow>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

class QFileDialog;
class QProgressDialog;
class QNetworkAccessManager;
class QSerialPort;
class QTimer;

namespace sirmon {

class ErgometerKeyThread;
struct GdtRequest;
struct ArchiveListState;
struct SilentImportResult;
class PatientChooserDialog;
class FamilyDialog;
class MeasurementSourceDialog;
class RecorderStatusDialog;
class ProgressDialog;
class SmallProgressDialog;
class UploadProgressDialog;
class ViewerWindow;
class ServerMeasurementDialog;
class StressReviewWindow;

// What the main window asks of the machine, replaceable in tests.
struct MainWindowSeams
{
    // Free bytes of the filesystem holding `dir`; negative when unknown.
    std::function<qint64(const QString &dir)> freeBytes;
    // Starts `program` anew, detached, with `arguments` and without a shell.
    std::function<void(const QString &program, const QStringList &arguments)> restartProgram;
    // The program's own file, which an update replaces and a restart runs;
    // empty: the running executable.
    QString programFile;

    static MainWindowSeams system();
};

class MainWindowDevice;
class MainWindowErgo;
struct ErgoTicket;
class RealtimeWindow;
class RawStoreHost;
class StressTestWindow;
class LinkOpener;
class DeviceOperations;
struct LegacyUserState;
class LegacyLink;
class LegacyOperations;
class MainWindowLegacy;
class MainWindowFirmware;

// A timer that runs is started anew, so its interval counts from now; a
// stopped one stays stopped.
void RestartTimer(QTimer *timer);

// What the recording list's commands ask of the user beyond message boxes;
// tests answer here.
struct RecordingListSeams
{
    // Runs the patient chooser modally; its modal result.
    std::function<int(PatientChooserDialog &)> runPatientChooser;
    // The file a recording's bytes go to, "" when the user cancels.
    std::function<QString(const QString &proposedName)> saveFileName;
};

// What the raw export and the screening statistics ask beyond message boxes;
// tests answer here.
struct ExportSeams
{
    // SaveDialog2: the file chosen and its filter (1 spreadsheet, 2 text);
    // an empty name when the user cancels.
    std::function<std::pair<QString, int>()> statisticsFile;
    // Runs before each statement of the statistics' walk.
    std::function<void(const QString &sql)> beforeStatisticsQuery;
};

// What the sharing commands ask of the user and the renderers; tests answer here.
struct SharingSeams
{
    // SaveDialog1 for the PDF export: the chosen file, "" when cancelled.
    std::function<QString(const QString &folder, const QString &proposedName)> pdfFileName;
    // Runs the server lookup dialog modally; its modal result.
    std::function<int(ServerMeasurementDialog &)> runServerLookup;
    // The server posts' limits (the program's: 15 s without a byte, a minute
    // and 1 MiB in all); a post carrying a recording may take uploadTotalMs.
    HttpLimits serverLimits;
    int uploadTotalMs = UploadTotalMs;
    // Pauses between opening a renderer, rendering and closing it.
    int pumpMs = 50;
};

class MainWindow : public QMainWindow, public MainWindowUi, public PatientPanelHost, public ViewerHost
{
    Q_OBJECT
public:
    // `arguments`: the command line without the program's name. Creation runs
    // in full here; a database that cannot be opened is reported and leaves
    // databaseOpened() false, which ends the start.
    explicit MainWindow(const QStringList &arguments, MainWindowSeams seams = MainWindowSeams::system(),
                       QWidget *parent = nullptr);
    ~MainWindow() override;

    bool databaseOpened() const { return FDatabaseOpened; }
    const QStringList &arguments() const { return FArguments; }

    // Fields other windows read and write.
    bool FParamFileMode = false;
    bool FGdtMode = false;
    QString FGdtPatientId;
    bool FGdtAnswerStarted = false;
    QString FGdtAnswerFile;
    int FGdtAnswerMode = 0;
    QString FGdtPdfFile;
    qint32 FLinkedRawCode = -1;
    qint32 FViewedEcgCode = 0;
    QString FPatientFilterSql;
    bool FBtAddressSet = false;
    bool FErgoConnected = false;
    // Guards the ergometer command queue; exists from creation to close.
    std::unique_ptr<std::mutex> FErgoLock;

    // Non-visual components.
    QSerialPort *BTComPort = nullptr;
    QSerialPort *ErgoComPort = nullptr;
    QNetworkAccessManager *IdHTTP1 = nullptr;
    QTimer *GDTTimer = nullptr;
    QTimer *ergocomtimer = nullptr;
    QTimer *PatListRefreshTimer = nullptr;   // the patient part's timer
    QFileDialog *OpenDialog1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr;
    QFileDialog *SaveDialog2 = nullptr;

    // Opens BTComPort on `portName` with DTR and RTS low (never opened at creation).
    bool OpenBTComPort(const QString &portName);
    // A request for IdHTTP1 with the headers the program's web peers expect.
    static QNetworkRequest HttpRequest(const QUrl &url);
    // GET with IdHTTP1 into `stream`, the window painting but taking no input
    // meanwhile (core/httpget.h).
    bool HttpGetToStream(const QUrl &url, QIODevice &stream, const HttpLimits &limits = {},
                         const std::function<void(qint64)> &progress = {});
    // The program update's limits and install steps, and the growth
    // thresholds; tests scale them down (mainwindow_update.cpp).
    UpdateLimits FUpdateLimits;
    InstallSeams FInstallSeams;
    // Told of the program download's progress window once it shows.
    std::function<void(QProgressDialog &)> FUpdateProgressShown;
    GrowthThresholds FGrowthThresholds;
    QString programFilePath() const;

    void ShowDebugControls(bool visible);
    void Panel1Resize();
    void Panel8Resize();
    // The help item: topic 10000 of the application's help file.
    void Aprogramhasznlata1Click();

    // The close steps, run once; closing the window runs them after the
    // close query. Safe to call directly.
    void FormClose();
    bool closed() const { return FClosed; }
    // The session ends the program (SIGTERM, SIGINT): the close box's steps
    // without the notice that waits for a click, then the event loop ends.
    void CloseOnSignal();

    // The small windows the start makes (family warning and measurement
    // source with the splash, status and progress windows after the patient
    // list), all living as long as this window. Each is made once: by the
    // start at its step, or by its first use when this window was made
    // without the start.
    FamilyDialog &familyDialog();
    MeasurementSourceDialog &measSourceForm();
    RecorderStatusDialog &statusForm();
    ProgressDialog &progressForm();
    SmallProgressDialog &progressFormSmall();
    UploadProgressDialog &uploadProgressForm();

    // --- Language (mainwindow_language.cpp) ---
    // Help file, this window's texts and the program's text tables from the
    // language file of Index; a missing file changes nothing but the help.
    virtual void LoadLanguage(int Index);
    // Writes the language template; returns its path, "" when it failed
    // (reported). The argument is not used.
    QString MakeLanguageFile(const QString &Name);
    // "MakeLNG": the template, then "Kesz - ready".
    void Button1Click();
    // The hidden "light" button: the setup wizard, modally, its date format
    // on the second entry.
    void BitBtn1Click();

    // Report printer chosen by [Main] Printer ("" for the default).
    QString reportPrinterName() const { return FReportPrinterName; }
    void setReportPrinterName(const QString &name) { FReportPrinterName = name; }

    // --- Preferences (mainwindow_preferences.cpp) ---
    // The right button with Ctrl and Alt alone on PreferencesBtn resets the link state.
    void PreferencesBtnMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    PreferencesSeams FPreferencesSeams;

    // --- The recorder: link, download and device operations (mainwindow_device.cpp) ---
    MainWindowDevice &device() { return *FDevice; }
    LinkOpener &linkOpener();
    DeviceOperations &deviceOperations();
    bool ConnectDevice() override;
    void Teszt1Click();
    void GrabDataBtnClick();
    bool ReceiveRecording();
    void PowerOffDevice() override;
    // "AT.OFF" queued; the close query of a GDT run uses it too.
    void SendPowerOff();
    void Sttusz1Click();
    void showRecorderStatus();
    void Sttusz2Click();
    void ShowDeviceStatus();
    QString GetPatientHeader() const;
    // The post-start step: the recorder is connected unless the program runs read-only.
    void ConnectRecorderAtStart();
    // Set by a download that stored a recording in a GDT run.
    bool GdtAnswerDue = false;
    // The real-time measurement; its sender is looked at by name only
    // (mainwindow_realtime.cpp).
    virtual void realtimebtnClick(QObject *Sender);
    // Places of later windows.
    // The stress window: the link fell (second gauge red), reconnect request,
    // and its part of a recorder-side collection start.
    virtual void StressLinkLost();
    virtual void StressErgoReconnect();
    virtual void StressCollectionStarted();
    // The real-time window's part of a recorder-side collection start.
    virtual void RealtimeCollectionStarted();
    // The older recorder family's user state for the status window.
    virtual LegacyUserState CurrentLegacyUserState() const;
    // --- The older recorder family (mainwindow_legacy.cpp) ---
    // Its command link as the viewer's reference hand-over uses it.
    LegacyLink *legacyLink() override;
    LegacyOperations &legacyOperations();
    MainWindowLegacy &legacy() { return *FLegacy; }
    // --- Firmware update, the recorder's slots, the debug upload (mainwindow_firmware.cpp) ---
    MainWindowFirmware &firmware() { return *FFirmware; }
    bool SetLegacyMode(int user);

    // --- Places other features fill in; empty here ---
    // Close query: false keeps the window open.
    virtual bool FormCloseQuery();
    // Start messages. Both end with ProgramStarted set: from then on the
    // program can be closed from inside (exit button, F10, the menu).
    virtual void WMStartupDone();
    virtual void WMFirstRun();
    // A second start's request (id 9999), its bytes with the terminating zero.
    virtual void WMCopyData(const QByteArray &request);
    // Post-start places: the database's secondary file, the program update
    // check and the preferences dialog.
    virtual void ExtendDatabaseFiles();
    virtual void CheckProgramUpdate();
    virtual void PreferencesBtnClick();
    virtual void WMLegacyReply();
    virtual void WMAskPowerOff();
    virtual void WMStartRealtime(qintptr wParam);
    virtual void WMLinkState();
    // Patient list: loading (start mode 0) and the first patient's selection.
    virtual int LoadPatientList(int Mode);
    virtual void PaciensLBClick();
    // Timers.
    virtual void GDTTimerTimer() {}
    virtual void ergocomtimerTimer();
    virtual void PatListRefreshTimerTimer();
    // The power-off item.
    virtual void Kikapcsols1Click();
    // Close steps of the infrared transport and the stress test's raw dump.
    virtual void CloseInfraredTransport();
    virtual void CloseStressRawDump();

    // --- Patients (mainwindow_patients.cpp) ---
    PatientPanel &patients() { return *FPatients; }
    // The start's filter dialog step: the one dialog of the run.
    void CreatePatientFilterDialog();
    void SelectFirstPatient();
    void ShowPatientFilter();
    void RefreshPatientList();
    bool LinkUp() const override;
    bool NewProtocol() const override;
    bool ParamFileMode() const override { return FParamFileMode; }
    QString ParamFilePath() const override;
    bool MainWindowActive() const override;
    // The window closes (the close query and close steps run).
    void CloseMainWindow() override;

    // --- Archives (mainwindow_archive.cpp) ---
    ArchiveListState archiveLists() const;
    void PatientExportMenuClick();
    void ArchiveExportMenuClick();
    void ImportMenuClick();
    void Button4Click();
    // The archive import a "DUMP=" request runs: no dialog, the list reloaded
    // when it completes; what to select is the request's business.
    SilentImportResult ImportArchiveSilently(const QString &path);

    // --- Command line and second starts (mainwindow_commandline.cpp) ---
    // The one argument of the start, acted on once the window runs.
    void ProcessCommandLine();
    // True when a second start's request must wait: a GDT run, a patient
    // being edited, an open write, or another window of the program in front.
    bool InstanceRequestBusy() const;
    virtual void ImportDumpFile(const QString &Request);
    virtual void ImportRecordingFile(const QString &Request);
    // The parameter file named by the first argument: its patient, then
    // ProcessParamFileRecording.
    void ProcessParamFile(const QString &path);
    void ProcessParamFileRecording();

    // --- GDT exchange (mainwindow_gdt.cpp) ---
    void ProcessGdtCommandLine();
    // True when the request was served; false after a refusal (the window closes).
    bool ProcessGdtRequest(const QString &FileName);
    bool StartGdtAnswer();
    void PatchGdtAnswerLength();
    // A measuring window's result block: decided by FGdtAnswerMode (`newlyStored`
    // for mode 2), started when needed, appended. False when nothing was written;
    // a failed write has shown message 143 by then.
    bool AppendGdtAnswerBlock(const QList<GdtLine> &block, bool newlyStored);
    // The raw store's block for a recording made at `recorded`.
    bool AppendRawStoreGdtAnswer(const QDateTime &recorded, bool newlyStored = true);
    // The answer started when needed and `block` appended, whoever decided
    // that it answers. False when nothing was written (message 143 shown).
    bool WriteGdtAnswerBlock(const QList<GdtLine> &block);
    // --- What a viewer's store and close query ask (mainwindow_viewerstore.cpp) ---
    qint32 linkedRawCode() const override { return FLinkedRawCode; }
    void setLinkUp() override;
    int DeviceType() const override;
    void postAskPowerOff() override;
    LegacyUserState legacyUserState() const override { return CurrentLegacyUserState(); }
    QString paramFilePath() const override;
    void recordingStored() override;
    bool ExportToFile(const QString &fileName, qint32 mode) override;
    bool gdtMode() const override { return FGdtMode; }
    int gdtAnswerMode() const override { return FGdtAnswerMode; }
    bool gdtAnswerStarted() const override { return FGdtAnswerStarted; }
    QString gdtPdfFile() const override { return FGdtPdfFile; }
    bool gdtAnswerDue() const override { return GdtAnswerDue; }
    void setGdtAnswerDue(bool due) override { GdtAnswerDue = due; }
    bool appendGdtAnswer(const QList<GdtLine> &block) override { return FGdtMode && WriteGdtAnswerBlock(block); }
    // --- Real-time measurement (mainwindow_realtime.cpp) ---
    // The real-time window while a measurement runs.
    RealtimeWindow *realtimeWindow = nullptr;
    // "Now" of the stored recordings; unset: the system clock.
    std::function<QDateTime()> ClockSeam;
    QDateTime Now() const override;
    // A server measurement's export and upload once its raw recording is stored.
    virtual void UploadAfterRawStore();
    // Tests: stands in for the recorder's power-off of the close query.
    std::function<void()> PowerOffSeam;
    // Opens the recording list's selection in the viewer; unset: the view
    // button's click is emitted.
    std::function<void()> ViewSelectedRecordingsHook;
    // Starts a real-time measurement as its button does; unset: the real-time
    // button's click is emitted.
    std::function<void()> StartRealtimeHook;
    // --- The ergometer (mainwindow_ergo.cpp) ---
    MainWindowErgo &ergo();
    // -1 when the port is closed or for a direct send; the queued entry's index.
    int SendErgoCommand(const QByteArray &Command, bool Queued, int MaxSends, ErgoTicket *Ticket = nullptr);
    void ErgoComPortTriggerAvail();
    // Opens the port and asks the ergometer of ErgoType; sets FErgoConnected.
    bool ConnectErgometer();
    void StartMbeeErgometer();
    // --- The stress test (mainwindow_stress.cpp) ---
    // "Terheléses EKG": the protocol editor, the ergometer, then the test.
    void TerhelsesEKG1Click();
    QAction *TerhelsesEKG1 = nullptr;
    // The stress window while a test runs.
    StressTestWindow *stressTestWindow = nullptr;
    StressSeams FStressSeams;
    // --- Recording list and viewer launch (mainwindow_recordings.cpp) ---
    void EkgLBClick() override;
    virtual void EkgLBDblClick();
    void ViewOfflineBtnClick() override;
    void ViewSelectedRecordings(int Mode = 0);
    bool MoveRecordingSelection(int step) override;
    void SetViewedEcgCode(qint32 code) override { FViewedEcgCode = code; }
    void SetLinkedRawCode(qint32 code) override { FLinkedRawCode = code; }
    StatementEditor *statementEditor() override { return &m_statementEditor; }
    void SelectLinkedRecordings();
    void Adatoktvitelemsikpcienshez1Click();
    void Button5Click();
    void PrintBtnClick();
    void Aprogramrl1Click();
    void ExitBtnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void cb_studyClick() {}
    void dbe_ekgcodeChange() {}
    void KidEcgDataSheetResize() {}
    // The long-recording review and the stress review open here once they exist.
    // Opens stored long or raw recording `Code` for review in the real-time
    // window; an unusable row is refused with message 32 and its reason.
    virtual void OpenLongRecording(qint32 Code, bool Modal);
    // Loads stored raw recording `Code` into a short-lived real-time window,
    // prints its 16-s page and closes it. Refused while a measurement runs.
    void PrintRawRecording(qint32 Code) override;
    // Stands in for the click on the loaded window's printSixteenSecondButton (tests
    // that look at the window as the print finds it); unset: the click prints.
    std::function<void(RealtimeWindow &)> PrintRawSeam;
    // The viewer's renderer of linked raw recordings: the real-time window's 16-s page.
    RawRecordingRenderer *rawRecordingRenderer() override;
    // The print's pauses (after showing, after printing, after closing).
    int PrintRawPausesMs[3] = {400, 1000, 500};
    // Opens the stored stress test `code` in the review window, modally
    // (FStressSeams.runModal runs it when set); a damaged record opens nothing.
    virtual void OpenExerciseRecording(qint32 code);
    // The review window before its modal run (its print and export actions).
    struct
    {
        std::function<void(StressReviewWindow &)> prepare;
    } ReviewSeams;
    // A recorder of the current family is connected (download button rules).
    bool LinkNewProtocol() const { return NewProtocol(); }
    // Where selections open; nullptr restores the window's own launcher.
    void setRecordingLauncher(RecordingLauncher *launcher);
    RecordingLauncher &recordingLauncher() { return *FLauncher; }
    // The last viewer this window opened; it frees itself on close.
    QPointer<ViewerWindow> ViewerForm;
    RecordingListSeams FRecordingSeams;
    // --- Sharing: PDF, mail and server upload (mainwindow_sharing.cpp) ---
    // The PDF mail's sender; its compose window is shown.
    std::unique_ptr<SmtpMailer> Mailer;
    void Adatokkldselevlben1Click();
    void Adatokkldselevlbenpdf1Click();
    void Adatokfelkldseszerverre1Click();
    void AdatokexportlsaPDFbe1Click();
    // Posts `fileName` as the one file part "VistuFile" to UploadUrl; the
    // reply's text, "" when the address answered 404. Other failures raise
    // std::runtime_error.
    QString PostFileToServer(const QString &fileName) override;
    // The server measurement: the TAJ lookup, then the real-time window.
    void SzerverBtnClick();
    // A form post to the measurement server; "" on any failure or a status
    // other than 200.
    QString PostServerForm(const QString &url, const QList<QPair<QString, QString>> &fields);
    // The server limits with the longer total of a post carrying a recording.
    HttpLimits uploadLimits() const;
    // The real-time window's PDF of stored long or raw recording `code` into
    // `fileName`: opened for review, rendered, closed. True when a file was made.
    std::function<bool(qint32 code, const QString &fileName)> CreateRealtimePdf;
    // What renders the opened real-time window's PDF: its one-page report.
    std::function<bool(RealtimeWindow &form, const QString &fileName)> RealtimePdfRenderer;
    // The viewer's PDF of the recording list's selection; true when made.
    bool CreateViewerPdf(const QString &fileName);
    SharingSeams FSharingSeams;
    // --- Raw export and screening statistics (mainwindow_export.cpp) ---
    // Writes raw recording `code` to file `name`; false (reported) when it
    // could not, false without a message when there is no such recording.
    bool ExportRawEcgFile(qint32 code, const QString &name);
    void ExporttovistudumpClick();
    void KIDstatisztika2XLS1Click();
    ExportSeams FExportSeams;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    DiagnosisStatementEditor m_statementEditor;
    void installLanguage();
    void FormCreate();
    void createComponents();
    void readSettings();
    void applyGeometry();
    void openDatabase();
    void resetStateGlobals();
    void makeDiskReserve();
    bool handleKey(int key, Qt::KeyboardModifiers mods);
    int splitter1Top() const;
    void endBicycleThread();
    void freeLocks();
    void createDevice();
    void setupRecordingList();
    void openViewer(const ViewerPatient &patient, const QList<qint32> &codes);
    ViewerPatient currentViewerPatient() const;
    void connectRealtime();
    void connectStress();

    QStringList FArguments;
    MainWindowSeams FSeams;
    bool FDatabaseOpened = false;
    bool FClosed = false;
    bool FDiskReserveMade = false;
    bool FClosingOnSignal = false;
    bool FGdtFailed = false;  // a GDT refusal closes the window: an unattended run
    bool FSettingsUnreadable = false;
    bool FEscapeClosedPopup = false;
    quint32 FEscapeClosedPopupTick = 0;
    QList<int> FKeysPressedHere;
    FamilyDialog *FFamilyDlg = nullptr;
    MeasurementSourceDialog *FMeasSourceForm = nullptr;
    RecorderStatusDialog *FRecorderStatusDialog = nullptr;
    ProgressDialog *FProgressForm = nullptr;
    SmallProgressDialog *FProgressFormSmall = nullptr;
    UploadProgressDialog *FUploadProgressForm = nullptr;
    QString FReportPrinterName;
    std::unique_ptr<MainWindowDevice> FDevice;   // the recorder side (mainwindow_device.cpp)
    MainWindowLegacy *FLegacy = nullptr;          // the older family's side, a child (mainwindow_legacy.cpp)
    void createLegacy();
    MainWindowFirmware *FFirmware = nullptr;      // firmware, slots, debug upload, a child (mainwindow_firmware.cpp)
    void createFirmware();
    std::unique_ptr<ErgometerKeyThread> FBicycleThread;
    std::unique_ptr<MainWindowErgo> FErgo;
    std::unique_ptr<Database> FNoDatabase;   // stands in when there is no data module
    PatientPanel *FPatients = nullptr;
    std::unique_ptr<GdtAnswer> FGdtAnswer;
    void createPatientPanel();
    void connectArchiveMenus();
    void connectExportMenus();
    void connectSharing();
    bool sharingSelectionReady() const;
    bool makeSharingPdf(const QString &fileName);
    void uploadToServer();
    void setGdtModeControls();
    bool gdtRefuse(int message, const QString &detail);
    // Ends a GDT run that failed, as an unattended start must end.
    void closeUnattended();
    void gdtDebug(const QString &line);
    bool openGdtRecording(const GdtRequest &request);
    std::unique_ptr<RecordingLauncher> FOwnLauncher;
    RecordingLauncher *FLauncher = nullptr;
    // Made on first use; shared pointers because their types stay incomplete here.
    std::shared_ptr<RawStoreHost> FRawRendererStore;
    std::shared_ptr<RawRecordingRenderer> FRawRenderer;
    friend class MainWindowLauncher;
};

// The program's main window from its creation to the end of the run.
extern MainWindow *theMainWindow;

} // namespace sirmon
