// The main window: patient and recording lists, patient fields, the tool bar
// and menus, and the components through which the program reaches the
// recorder, the ergometer and the web. This file holds its life cycle: what
// creation prepares, what closing puts away, its keys and its messages. What
// its buttons and menus do lives with their features.
#pragma once
#include "core/gdtanswer.h"
#include "core/httpget.h"
#include "core/ui/actionregistry.h"
#include "forms/ui/mainwindowui.h"
#include "mainwin/ui/diagnosisdialog.h"
#include "mainwin/ui/patientpanel.h"
#include "mainwin/ui/preferencesseams.h"
#include "mainwin/databasegrowth.h"
#include "update/programupdate.h"
#include "mainwin/recordinglaunch.h"
#include "recorder/realtimekind.h"
#include "stress/stressinterfaces.h"
#include "viewer/viewerhost.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFileDialog;
class QNetworkAccessManager;
class QSerialPort;
class QTimer;

namespace sirmon {

class ErgometerKeyThread;
struct GdtRequest;
struct ArchiveListState;
class PatientChooserDialog;
class FamilyDialog;
class MeasurementSourceDialog;
class RecorderStatusDialog;
class ProgressDialog;
class SmallProgressDialog;
class UploadProgressDialog;
class ViewerWindow;

// What the main window asks of the machine, replaceable in tests.
struct MainWindowSeams
{
    // Free bytes of the filesystem holding `dir`; negative when unknown.
    std::function<qint64(const QString &dir)> freeBytes;
    // The program's own file, which an update replaces and a restart runs;
    // empty: the running executable.
    QString programFile;

    static MainWindowSeams system();
};

class MainWindowDevice;
class MainWindowErgo;
class RealtimeWindow;
class StressTestWindow;
class LinkOpener;
class DeviceOperations;
struct LegacyUserState;
class LegacyLink;
class LegacyOperations;
class MainWindowLegacy;
class MainWindowFirmware;
class MainWindowSharing;
class MainWindowExports;
class MainWindowArchives;
class MainWindowStress;
class RealtimeFeature;
class StressFeature;

// A timer that runs is started anew, so its interval counts from now; a
// stopped one stays stopped.
void restartTimer(QTimer *timer);

// What the recording list's commands ask of the user beyond message boxes;
// tests answer here.
struct RecordingListSeams
{
    // Runs the patient chooser modally; its modal result.
    std::function<int(PatientChooserDialog &)> runPatientChooser;
    // The file a recording's bytes go to, "" when the user cancels.
    std::function<QString(const QString &proposedName)> saveFileName;
};

class MainWindow : public QMainWindow,
                   public MainWindowUi,
                   public PatientPanelHost,
                   public ViewerHost,
                   public ActionRegistry
{
    Q_OBJECT
public:
    // `arguments`: the command line without the program's name. Creation runs
    // in full here; a database that cannot be opened is reported and leaves
    // databaseOpened() false, which ends the start.
    explicit MainWindow(const QStringList &arguments, MainWindowSeams seams = MainWindowSeams::system(),
                       QWidget *parent = nullptr);
    ~MainWindow() override;

    bool databaseOpened() const { return m_databaseOpened; }
    const QStringList &arguments() const { return m_arguments; }

    // Fields other windows read and write.
    bool m_paramFileMode = false;
    bool m_gdtMode = false;
    QString m_gdtPatientId;
    bool m_gdtAnswerStarted = false;
    QString m_gdtAnswerFile;
    int m_gdtAnswerMode = 0;
    QString m_gdtPdfFile;
    QString m_gdtPdfFolder;
    qint32 m_linkedRawCode = -1;
    qint32 m_viewedEcgCode = 0;
    QString m_patientFilterSql;
    bool m_btAddressSet = false;
    bool m_ergoConnected = false;
    // Guards the ergometer command queue; exists from creation to close.
    std::unique_ptr<std::mutex> m_ergoLock;

    // Non-visual components.
    QSerialPort *bluetoothPort = nullptr;
    QSerialPort *ergometerPort = nullptr;
    QNetworkAccessManager *httpClient = nullptr;
    QTimer *gdtTimer = nullptr;
    QTimer *ergometerTimer = nullptr;
    QTimer *patientRefreshTimer = nullptr;   // the patient part's timer
    QFileDialog *openDialog = nullptr;
    QFileDialog *pdfSaveDialog = nullptr;
    QFileDialog *statisticsSaveDialog = nullptr;

    // Opens bluetoothPort on `portName` with DTR and RTS low (never opened at creation).
    bool openBluetoothPort(const QString &portName);
    // A request for httpClient with the headers the program's web peers expect.
    static QNetworkRequest httpRequest(const QUrl &url);
    // GET with httpClient into `stream`, the window painting and taking input
    // as `limits` says (core/httpget.h).
    bool httpGetToStream(const QUrl &url, QIODevice &stream, const HttpLimits &limits = {},
                         const std::function<void(qint64)> &progress = {});
    // The program update's limits and install steps, and the growth
    // thresholds; tests scale them down (mainwindow_update.cpp).
    UpdateLimits updateLimits;
    InstallSeams installSeams;
    GrowthThresholds growthThresholds;
    QString programFilePath() const;

    void showDebugControls(bool visible);
    void toolBarResized();
    void patientFieldsResized();
    // The help item: topic 10000 of the application's help file.
    void showHelp();

    // The close steps, run once; closing the window runs them after the
    // close query. Safe to call directly.
    void runCloseSteps();
    bool closed() const { return m_closed; }
    // What the program's end starts once the database is closed: the program
    // file an update installed, with this start's command line (left for it).
    struct ProgramRestart
    {
        QString program;
        QStringList arguments;
    };
    std::optional<ProgramRestart> restartAfterEnd() const { return m_restartAfterEnd; }
    // The session ends the program (a close signal): the close box's steps
    // without the notice that waits for a click, then the event loop ends.
    void closeOnSignal();

    // The small windows the start makes (family warning and measurement
    // source with the splash, status and progress windows after the patient
    // list), all living as long as this window. Each is made once: by the
    // start at its step, or by its first use when this window was made
    // without the start.
    FamilyDialog &familyDialog();
    MeasurementSourceDialog &measurementSourceDialog();
    RecorderStatusDialog &recorderStatusDialog();
    ProgressDialog &progressDialog();
    SmallProgressDialog &smallProgressDialog();
    UploadProgressDialog &uploadProgressDialog();

    // --- Language (mainwindow_language.cpp) ---
    // Help file, this window's texts and the program's text tables from the
    // language file of Index; a missing file changes nothing but the help.
    virtual void loadLanguage(int Index);
    // Writes the language template; returns its path, "" when it failed
    // (reported). The argument is not used.
    QString writeLanguageTemplate(const QString &name);
    // "MakeLNG": the template, then "Kesz - ready".
    void makeLanguageTemplate();
    // The hidden "light" button: the setup wizard, modally, its date format
    // on the second entry.
    void runSetupWizard();

    // Report printer chosen by [Main] Printer ("" for the default).
    QString reportPrinterName() const { return m_reportPrinterName; }
    void setReportPrinterName(const QString &name) { m_reportPrinterName = name; }

    // --- Preferences (mainwindow_preferences.cpp) ---
    // The right button with Ctrl and Alt alone on preferencesButton resets the link state.
    void preferencesButtonPressed(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    PreferencesSeams preferencesSeams;

    // --- The recorder: link, download and device operations (mainwindow_device.cpp) ---
    MainWindowDevice &device() { return *m_device; }
    // False only when the start failed before the recorder part was made.
    bool hasDevice() const { return m_device != nullptr; }
    LinkOpener &linkOpener();
    DeviceOperations &deviceOperations();
    bool connectDevice() override;
    bool receiveRecording();
    void powerOffDevice() override;
    // "AT.OFF" queued; the close query of a GDT run uses it too.
    void sendPowerOff();
    void showDeviceStatus();
    QString patientHeader() const;
    // After a real-time or stress run: the measurement buttons follow the
    // patient again, or stay off while the run's recording waits in its viewer
    // to be stored; on in a parameter file or GDT run.
    void measurementRunEnded(bool recordingAwaitsStore);
    // The patient the fields show, as every viewer opened from here gets them.
    ViewerPatient currentViewerPatient() const;
    // The post-start step: the recorder is connected unless the program runs read-only.
    void connectRecorderAtStart();
    // Set by a download that stored a recording in a GDT run.
    bool m_gdtAnswerDue = false;
    // --- The real-time measurement, a feature of its own (realtimefeature.h) ---
    RealtimeFeature &realtime();
    // The measurement of the given kind, wherever the start comes from.
    virtual void startRealtimeMeasurement(RealtimeKind kind);
    // Places of later windows.
    // The stress window: the link fell (second gauge red), reconnect request,
    // and its part of a recorder-side collection start.
    virtual void stressLinkLost();
    virtual void stressErgoReconnect();
    virtual void stressCollectionStarted();
    // The older recorder family's user state for the status window.
    virtual LegacyUserState currentLegacyUserState() const;
    // --- The older recorder family (mainwindow_legacy.cpp) ---
    // Its command link as the viewer's reference hand-over uses it.
    LegacyLink *legacyLink() override;
    LegacyOperations &legacyOperations();
    MainWindowLegacy &legacy() { return *m_legacy; }
    // --- Firmware update, the recorder's slots, the debug upload (mainwindow_firmware.cpp) ---
    MainWindowFirmware &firmware() { return *m_firmware; }
    bool setLegacyMode(int user);

    // --- Places other features fill in; empty here ---
    // Close query: false keeps the window open.
    virtual bool canClose();
    // Start messages. Both end with ProgramStarted set: from then on the
    // program can be closed from inside (exit button, F10, the menu).
    virtual void finishStartup();
    virtual void startFirstRun();
    // A second start's request (id 9999), its bytes with the terminating zero.
    virtual void serveSecondStart(const QByteArray &request);
    // Post-start places: the database's secondary file, the program update
    // check and the preferences dialog.
    virtual void extendDatabaseFiles();
    virtual void checkProgramUpdate();
    virtual void showPreferences();
    virtual void handleLegacyReply();
    virtual void askPowerOff();
    virtual void startRealtimeOnRequest(qintptr fromRuvButton);
    virtual void showLinkState();
    // Patient list: loading (start mode 0) and the first patient's selection.
    virtual int loadPatientList(int Mode);
    virtual void showSelectedPatient();
    // Patient `code`'s fields and recordings, also when the list does not
    // show them (a filter hides them); the list's selection stays as it is.
    void showUnlistedPatient(qint32 code);
    // Timers.
    virtual void gdtTimerElapsed() {}
    virtual void pollErgometer();
    virtual void refreshPatientsOnTimer();
    // The power-off item.
    virtual void switchOffRecorder();
    // Close steps of the infrared transport and the stress test's raw dump.
    virtual void closeInfraredTransport();
    virtual void closeStressRawDump();

    // --- Patients (mainwindow_patients.cpp) ---
    PatientPanel &patients() { return *m_patients; }
    // The start's filter dialog step: the one dialog of the run.
    void createPatientFilterDialog();
    void selectFirstPatient();
    void showPatientFilter();
    void refreshPatientList();
    bool linkUp() const override;
    bool newProtocol() const override;
    bool paramFileMode() const override { return m_paramFileMode; }
    QString argumentFilePath() const override;
    bool mainWindowActive() const override;
    // The window closes (the close query and close steps run).
    void closeMainWindow() override;
    bool refuseWhileRecorderBusy() override;
    void patientFormOpened(bool open) override;
    void showRecordingSelection() override { refreshRecordingList(); }

    // What the lists hold and show, as the archive windows take it.
    ArchiveListState archiveLists() const;
    // --- Archive export, import and restore, a feature of its own (mainwindow_archive.h) ---
    MainWindowArchives &archives() { return *m_archives; }

    // --- Command line and second starts (mainwindow_commandline.cpp) ---
    // The one argument of the start, acted on once the window runs.
    void processCommandLine();
    // True when a second start's request must wait: a GDT run, a patient
    // being edited, an open write, or another window of the program in front.
    bool secondStartMustWait() const;
    virtual void importDumpFile(const QString &Request);
    virtual void importRecordingFile(const QString &Request);
    // The parameter file named by the first argument: its patient, then
    // processParamFileRecording.
    void processParamFile(const QString &path);
    void processParamFileRecording();

    // --- GDT exchange (mainwindow_gdt.cpp) ---
    void processGdtCommandLine();
    // True when the request was served; false after a refusal (the window closes).
    bool processGdtRequest(const QString &fileName);
    bool startGdtAnswer();
    void patchGdtAnswerLength();
    // A measuring window's result block: decided by m_gdtAnswerMode (`newlyStored`
    // for mode 2), started when needed, appended. False when nothing was written;
    // a failed write has shown message GdtAnswerWriteFailed by then.
    bool appendGdtAnswerBlock(const QList<GdtLine> &block, bool newlyStored);
    // The raw store's block for a recording made at `recorded`.
    bool appendRawStoreGdtAnswer(const QDateTime &recorded, bool newlyStored = true);
    // The answer started when needed and `block` appended, whoever decided
    // that it answers. False when nothing was written (message GdtAnswerWriteFailed shown).
    bool writeGdtAnswerBlock(const QList<GdtLine> &block);
    // --- What a viewer's store and close query ask (mainwindow_viewerstore.cpp) ---
    qint32 linkedRawCode() const override { return m_linkedRawCode; }
    void setLinkUp() override;
    int deviceType() const override;
    void postAskPowerOff() override;
    LegacyUserState legacyUserState() const override { return currentLegacyUserState(); }
    QString paramFilePath() const override;
    void recordingStored() override;
    bool exportToFile(const QString &fileName, qint32 mode) override;
    bool gdtMode() const override { return m_gdtMode; }
    int gdtAnswerMode() const override { return m_gdtAnswerMode; }
    bool gdtAnswerStarted() const override { return m_gdtAnswerStarted; }
    QString gdtPdfFile() const override { return m_gdtPdfFile; }
    QString gdtPdfFolder() const override { return m_gdtPdfFolder; }
    bool gdtAnswerDue() const override { return m_gdtAnswerDue; }
    void setGdtAnswerDue(bool due) override { m_gdtAnswerDue = due; }
    bool appendGdtAnswer(const QList<GdtLine> &block) override { return m_gdtMode && writeGdtAnswerBlock(block); }
    // "Now" of the stored recordings; unset: the system clock.
    std::function<QDateTime()> clockSeam;
    QDateTime now() const override;
    // A server measurement's export and upload once its raw recording is stored
    // (the sharing feature's).
    virtual void uploadAfterRawStore();
    // Tests: stands in for the recorder's power-off of the close query.
    std::function<void()> powerOffSeam;
    // Opens the recording list's selection in the viewer; unset: the view
    // button's click is emitted.
    std::function<void()> viewSelectedRecordingsHook;
    // --- The ergometer (mainwindow_ergo.cpp) ---
    MainWindowErgo &ergo();
    // Opens the port and asks the ergometer of ErgoType; sets m_ergoConnected.
    bool connectErgometer();
    // --- The stress test, a feature of its own (stress/ui/stressfeature.h) ---
    StressFeature &stress();
    // The stress window while a test runs; nullptr otherwise.
    StressTestWindow *runningStressTest() const;
    // --- Where features put their entries (mainwindow.cpp) ---
    QWidget *actionParent() override { return this; }
    QAction *addMenuItem(MenuPlace place, const QString &text, const char *objectName) override;
    void onButton(Button button, std::function<void()> run) override;
    void onMenuItem(MenuItem item, std::function<void()> run) override;
    void addTemplateWindow(const QString &name, std::function<QWidget *(QWidget *parent)> make) override;
    // --- Recording list and viewer launch (mainwindow_recordings.cpp) ---
    void refreshRecordingList() override;
    void viewerClosed() override;
    virtual void openSelectedRecordings();
    void openSelectedInViewer() override;
    void viewSelectedRecordings(int Mode = 0);
    bool moveRecordingSelection(int step) override;
    void setViewedEcgCode(qint32 code) override { m_viewedEcgCode = code; }
    void setLinkedRawCode(qint32 code) override { m_linkedRawCode = code; }
    StatementEditor *statementEditor() override { return &m_statementEditor; }
    void selectLinkedRecordings();
    void moveRecordingsToPatient();
    void writeRecordingToFile();
    void stopGdtWait();
    void showAbout();
    void exitButtonPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Stored long or raw recording `code` for review in the real-time
    // feature's window, and the viewer's print and rendering of a linked raw one.
    virtual void openLongRecording(qint32 code, bool modal);
    void printRawRecording(qint32 code) override;
    RawRecordingRenderer *rawRecordingRenderer() override;
    // Opens the stored stress test `code` in the stress feature's review.
    virtual void openExerciseRecording(qint32 code);
    // A recorder of the current family is connected (download button rules).
    bool linkNewProtocol() const { return newProtocol(); }
    // Where selections open; nullptr restores the window's own launcher.
    void setRecordingLauncher(RecordingLauncher *launcher);
    RecordingLauncher &recordingLauncher() { return *m_launcher; }
    // The last viewer this window opened; it frees itself on close.
    QPointer<ViewerWindow> lastViewer;
    RecordingListSeams recordingSeams;
    // --- Sharing: PDF, mail, server upload and measurement, a feature of its own (mainwindow_sharing.h) ---
    MainWindowSharing &sharing() { return *m_sharing; }
    // The sharing feature's post, as the viewer's upload asks it.
    QString postFileToServer(const QString &fileName) override;
    // --- Raw export and screening statistics, a feature of its own (mainwindow_export.h) ---
    MainWindowExports &exports() { return *m_exports; }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    DiagnosisStatementEditor m_statementEditor;
    void installLanguage();
    void prepareAtCreation();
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
    void connectRealtime();
    void connectStress();
    void stressActionFollowsButton();

    QStringList m_arguments;
    MainWindowSeams m_seams;
    bool m_databaseOpened = false;
    bool m_closed = false;
    std::optional<ProgramRestart> m_restartAfterEnd;
    bool m_diskReserveMade = false;
    bool m_closingOnSignal = false;
    bool m_gdtFailed = false;  // a GDT refusal closes the window: an unattended run
    bool m_settingsUnreadable = false;
    bool m_escapeClosedPopup = false;
    quint32 m_escapeClosedPopupTick = 0;
    QList<int> m_keysPressedHere;
    FamilyDialog *m_familyDialog = nullptr;
    MeasurementSourceDialog *m_measurementSourceDialog = nullptr;
    RecorderStatusDialog *m_recorderStatusDialog = nullptr;
    ProgressDialog *m_progressDialog = nullptr;
    SmallProgressDialog *m_smallProgressDialog = nullptr;
    UploadProgressDialog *m_uploadProgressDialog = nullptr;
    QString m_reportPrinterName;
    std::unique_ptr<MainWindowDevice> m_device;   // the recorder side (mainwindow_device.cpp)
    MainWindowLegacy *m_legacy = nullptr;          // the older family's side, a child (mainwindow_legacy.cpp)
    void createLegacy();
    MainWindowFirmware *m_firmware = nullptr;      // firmware, slots, debug upload, a child (mainwindow_firmware.cpp)
    void createFirmware();
    MainWindowSharing *m_sharing = nullptr;        // PDF, mail, server upload and measurement, a child
    MainWindowExports *m_exports = nullptr;        // raw export and screening statistics, a child
    MainWindowArchives *m_archives = nullptr;      // archive export, import and restore, a child
    std::unique_ptr<ErgometerKeyThread> m_bicycleThread;
    std::unique_ptr<MainWindowErgo> m_ergo;
    std::unique_ptr<MainWindowStress> m_stress;   // the stress feature and its host
    RealtimeFeature *m_realtime = nullptr;      // the real-time measurement, a child
    QHash<QString, std::function<QWidget *(QWidget *parent)>> m_featureTemplates;
    // A feature's window of the language template; nullptr when no feature made `name`.
    QWidget *makeFeatureTemplateWindow(const QString &name);
    std::unique_ptr<Database> m_noDatabase;   // stands in when there is no data module
    PatientPanel *m_patients = nullptr;
    // The link as the last link-state message found it.
    bool m_linkShownUp = false;
    std::unique_ptr<GdtAnswer> m_gdtAnswer;
    void createPatientPanel();
    void setGdtModeControls();
    bool gdtRefuse(MessageId message, const QString &detail);
    // Ends a GDT run that failed, as an unattended start must end.
    void closeUnattended();
    void gdtDebug(const QString &line);
    bool openGdtRecording(const GdtRequest &request);
    std::unique_ptr<RecordingLauncher> m_ownLauncher;
    RecordingLauncher *m_launcher = nullptr;
    friend class MainWindowLauncher;
};

// The program's main window from its creation to the end of the run.
extern MainWindow *theMainWindow;

} // namespace sirmon
