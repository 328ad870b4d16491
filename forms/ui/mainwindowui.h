// Form description of the main window: its named controls, menus and layout.
// Behaviour lives in MainWindow; this only builds the widget tree.
#pragma once
#include "core/settingsglobals.h"

#include <QtGlobal>

class QMainWindow;
class QWidget;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QToolButton;
class QSplitter;
class QLineEdit;
class QDateEdit;
class QComboBox;
class QSpinBox;
class QDoubleSpinBox;
class QPlainTextEdit;
class QCheckBox;
class QTabWidget;
class QStatusBar;

namespace sirmon {
class VersionView;
}

namespace sirmon {

struct MainWindowUi
{
    // Tool bar.
    QFrame *toolBar = nullptr;
    QToolButton *realtimeButton = nullptr;
    QToolButton *downloadButton = nullptr;
    QToolButton *viewButton = nullptr;
    QToolButton *printButton = nullptr;
    QToolButton *preferencesButton = nullptr;
    QToolButton *stressTestButton = nullptr;
    QToolButton *serverMeasurementButton = nullptr;
    QToolButton *screeningButton = nullptr;
    QToolButton *recorderTypeSwitch = nullptr;   // checkable: down = current recorder family
    QToolButton *deleteButton = nullptr;
    QToolButton *editButton = nullptr;
    QToolButton *newPatientButton = nullptr;
    QToolButton *saveButton = nullptr;
    QToolButton *cancelButton = nullptr;
    QToolButton *exitButton = nullptr;

    // Lists.
    QWidget *listPanel = nullptr;
    QLabel *patientsLabel = nullptr;
    QLabel *patientCountLabel = nullptr;
    QListWidget *patientList = nullptr;
    QSplitter *listSplitter = nullptr;     // horizontal splitter between the two lists
    QLabel *recordingCountLabel = nullptr;
    QListWidget *recordingList = nullptr;
    QSplitter *mainSplitter = nullptr;     // vertical splitter between lists and fields
    QMenu *patientPopup = nullptr;
    QMenu *recordingPopup = nullptr;
    QAction *rawExportAction = nullptr;
    // Shared by both pop-ups: mail and PDF of the selection.
    QAction *mailJpgAction = nullptr;  // "Adatok küldése levélben (jpg)"
    QAction *mailPdfAction = nullptr;  // "Adatok küldése levélben (pdf)"
    QAction *mailArchiveAction = nullptr;     // "Adatok küldése levélben (Vistu adat)"
    QAction *exportPdfAction = nullptr;   // "Adatok exportálása PDF-be"
    QAction *moveToPatientAction = nullptr;  // "Adatok átvitele másik pácienshez"
    QAction *writeRecordingFileAction = nullptr;              // "Ekg file kiírása" (debug)
    QLineEdit *recordingCodeEdit = nullptr;               // code of the single selected recording
    QCheckBox *studyCheck = nullptr;                  // hidden, disabled "Study"
    QAction *aboutAction = nullptr;                 // "&Névjegy"

    // Patient fields.
    QFrame *patientFields = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *firstNameEdit = nullptr;
    QLineEdit *motherNameEdit = nullptr;
    QDateEdit *birthDateEdit = nullptr;
    QComboBox *sexCombo = nullptr;
    QComboBox *storedSexCombo = nullptr;       // hidden; index 0 "F", 1 "N"; items translated
    QLineEdit *tajEdit = nullptr;
    // The captions beside the mother's name and the TAJ number, as a language
    // file left them: the real-time report prints them.
    QLabel *motherNameLabel = nullptr;
    QLabel *tajLabel = nullptr;
    QSpinBox *heightEdit = nullptr;
    QDoubleSpinBox *weightEdit = nullptr;
    QLineEdit *doctorEdit = nullptr;
    QPlainTextEdit *anamnesisEdit = nullptr;
    QLabel *anamnesisLabel = nullptr;   // "Anamnezis", beside anamnesisEdit
    QPlainTextEdit *opinionEdit = nullptr;
    QLabel *opinionLabel = nullptr;    // "Orvosi vélemény", beside opinionEdit (hidden)
    QLineEdit *displayNameEdit = nullptr;
    QLineEdit *displayName2Edit = nullptr;
    QLineEdit *patientCodeEdit = nullptr;
    QLineEdit *patientHeaderEdit = nullptr;

    // Debug controls and hidden panels.
    QPlainTextEdit *debugMemo = nullptr;
    QCheckBox *debugCheck = nullptr;
    QCheckBox *dumpCheck = nullptr;
    QCheckBox *realtimePacketCheck = nullptr;
    QCheckBox *debugChecks[10] = {};       // CheckBox1..CheckBox9 (5 unused)
    QPushButton *makeLanguageButton = nullptr;     // "MakeLNG"
    QPushButton *olderImportButton = nullptr;     // "Import"
    QPushButton *uploadFirmwareButton = nullptr;     // "upload firmware"
    QPushButton *uploadMediaButton = nullptr;     // "upload medai"
    QPushButton *setupWizardButton = nullptr;     // "light", hidden for good: the setup wizard
    QFrame *mobilePanel = nullptr;
    QTabWidget *screeningPages = nullptr;

    // Menus.
    QMenu *patientsMenu = nullptr;         // "&Páciensek"
    QMenu *programMenu = nullptr;          // "Progra&m"
    QMenu *recorderMenu = nullptr;            // recorder menu
    QMenu *recorderDebugMenu = nullptr;           // second recorder menu (debug)
    QMenu *communicationMenu = nullptr;       // communication menu (debug)
    QMenu *helpMenu = nullptr;
    QAction *newPatientAction = nullptr;
    QAction *editPatientAction = nullptr;
    QAction *deletePatientAction = nullptr;
    QAction *deleteDataAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *powerOffAction = nullptr;
    QAction *uploadToServerAction = nullptr;
    QAction *patientExportAction = nullptr;    // "Páciens adatainak exportja"
    QAction *archiveExportAction = nullptr;    // "Teljes adatbázis archiválása"
    QAction *patientImportAction = nullptr;    // "Páciens adatainak importja"
    QAction *archiveRestoreAction = nullptr;  // "Teljes adatbázis visszaállítása"
    QAction *screeningExportAction = nullptr;
    QAction *screeningStatistics1Action = nullptr;
    QAction *screeningStatistics2Action = nullptr;       // "RUV statisztika 2 Study  (XLS)"
    QAction *screeningStatistics2TestAction = nullptr;   // its test item, which does nothing
    QAction *helpAction = nullptr;

    QStatusBar *statusLine = nullptr;
    // Hidden: the running version, which the program update compares with.
    VersionView *versionView = nullptr;
    // Panels of the status bar: 0 the hint, 1 the device status, 2 link notices.
    QLabel *statusPanel[3] = {};

    void setupUi(QMainWindow *window);
    // Places the tool bar's right-hand buttons for the panel's current width.
    void layoutToolBar();
    // Keeps the wide patient fields 100 pixels narrower than their panel.
    void layoutPatientFields();
};

} // namespace sirmon
