// The preferences dialog "Alapbeállítások": edits the settings globals on its
// pages, tests and looks for the ergometer, searches for recorders, and holds
// the administrator's database page. The main window fills it from the
// globals and copies it back (mainwindow_preferences.cpp).
#pragma once
#include "mainwin/ergoprobe.h"
#include "mainwin/ui/preferencesseams.h"
#include "mainwin/ui/smalldialog.h"

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSerialPort;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace sirmon {

class BluetoothApi;
class OutputModule;
class QtErgoPort;
class FloatSpinEdit;

// The language chosen in the dialog; outlives it.
extern int SelectedLanguage;

// What the dialog reaches beyond the globals.
struct PreferencesContext
{
    BluetoothApi *bluetooth = nullptr;     // the link opener's search
    OutputModule *outputModule = nullptr;  // the key-driven ergometer's module
    int deviceType = 0;                    // the recorder's type (link opener)
    QString ergoDevice;                    // [ERGO] Device
    QString irPort;                        // [COM] irPort: the infrared route's serial port
};

class PreferencesDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit PreferencesDialog(const PreferencesSeams &seams = {}, PreferencesContext context = {},
                             QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    // Opening, steps 3 to 6: every control from its global.
    void loadFromGlobals(int gdtAnswerMode);
    // Copying back the table's globals (the window effects are the caller's).
    void storeToGlobals();

    // What the caller copies back beyond the globals.
    int chosenGdtAnswerMode() const;
    int printerListIndex() const;
    QString printerListName() const;
    QStringList phrases() const;
    // The file the phrases came from.
    const QString &phrasesFile() const { return m_phrasesFile; }
    bool typeSwitchDownChosen() const;
    QString irPortChoice() const;
    // The ergometer's serial device chosen (trimmed; empty: none).
    QString chosenErgoDevice() const;

    // Handlers.
    void showLanguagePage();
    void chooseLanguage(int index);
    void chooseColor(QToolButton *panel);
    void widenPrintLine();
    void narrowPrintLine();
    void linkModeToggled();
    void showTypeSwitchHint();
    void updateErgometerIdEnabling();
    // The port number means nothing once a serial device is named: its row
    // shows only without one.
    void updateComPortRow();
    void testErgometer();
    void scanForErgometer();
    void searchRecorders();
    void acceptIfValid();
    void runAdministratorStatement();

    // A panel's colour (Win32 integer); a colour list's.
    static int panelColor(const QToolButton *panel);
    static void setPanelColor(QToolButton *panel, int color);
    static int listColor(const QComboBox *list);
    static void setListColor(QComboBox *list, int color);

    ErgoProbe &probe() { return *m_probe; }
    QSerialPort *ergometerPort = nullptr;

    QTabWidget *pages = nullptr;
    QWidget *colorsPage = nullptr, *doctorPage = nullptr, *languagePage = nullptr, *typePage = nullptr,
            *generalPage = nullptr, *gdtPage = nullptr, *printerPage = nullptr, *emailPage = nullptr,
            *ergometerPage = nullptr, *serverPage = nullptr, *connectionPage = nullptr, *phrasesPage = nullptr,
            *ruvPage = nullptr, *dictionariesPage = nullptr, *advancedDbPage = nullptr;

    // "Szinek"
    QToolButton *backgroundPanel = nullptr, *scalePanel = nullptr, *curvePanel = nullptr, *referencePanel = nullptr,
                *textPanel = nullptr;
    QComboBox *gridStyleCombo = nullptr;
    QCheckBox *grid1mmCheck = nullptr, *grid5mmCheck = nullptr;
    QComboBox *printBackgroundCombo = nullptr, *printScaleCombo = nullptr, *printCurveCombo = nullptr,
              *printTextCombo = nullptr, *printReferenceCombo = nullptr;
    QRadioButton *portraitButton = nullptr, *landscapeButton = nullptr;
    QFrame *printLineSample = nullptr;
    QToolButton *printLineWiderButton = nullptr, *printLineNarrowerButton = nullptr;
    QComboBox *pdfBackgroundCombo = nullptr, *pdfScaleCombo = nullptr, *pdfCurveCombo = nullptr,
              *pdfTextCombo = nullptr, *pdfReferenceCombo = nullptr;
    // "Orvos adatai"
    QLineEdit *doctorNameEdit = nullptr, *doctorAddressEdit = nullptr;
    // "Nyelv"
    QToolButton *languageButton = nullptr;
    QMenu *languageMenu = nullptr;
    QComboBox *dateFormatCombo = nullptr;
    // "Típus"
    QToolButton *typeSwitch = nullptr;
    // "Általános"
    QCheckBox *autoPowerOffCheck = nullptr, *showSeverityCheck = nullptr, *twoPagePrintCheck = nullptr,
              *printDiagnosisCheck = nullptr, *softwareUpdateCheck = nullptr, *storeRawOnAnalysisCheck = nullptr,
              *endSignalCheck = nullptr;
    QComboBox *paperSpeedCombo = nullptr;
    QGroupBox *measurementLengthGroup = nullptr;
    QButtonGroup *measurementLengthButtons = nullptr;
    // "GDT"
    QLineEdit *gdtFolderEdit = nullptr, *gdtShortNameEdit = nullptr;
    QCheckBox *gdtDiagnosisCheck = nullptr, *gdtParametersCheck = nullptr, *gdtOpinionCheck = nullptr;
    QRadioButton *gdtAlwaysButton = nullptr, *gdtAskButton = nullptr, *gdtOnlyNewButton = nullptr,
                 *gdtNeverButton = nullptr;
    // "Nyomtató"
    QComboBox *printerCombo = nullptr;
    // "E-Mail"
    QLineEdit *emailEdit = nullptr;
    // "Ergometria"
    QComboBox *ergometerCombo = nullptr, *ergometerPortCombo = nullptr;
    QComboBox *ergometerDeviceCombo = nullptr;   // [ERGO] Device, editable; empty: by the port number
    FloatSpinEdit *ergometerIdEdit = nullptr;
    QPushButton *testButton = nullptr, *scanButton = nullptr;
    QPlainTextEdit *scanLog = nullptr;   // the hidden receive and scan log
    // "Szerver"
    QCheckBox *serverCheck = nullptr;
    QLineEdit *serverUrlEdit = nullptr, *serverUrl2Edit = nullptr, *serverHospitalEdit = nullptr,
              *serverWardEdit = nullptr, *serverDoctorEdit = nullptr;
    // "Kapcsolat"
    QRadioButton *infraredButton = nullptr, *bluetoothButton = nullptr, *bluetoothXpButton = nullptr,
                 *bluetoothWin8Button = nullptr;
    QComboBox *preferredRecorderCombo = nullptr;
    // The infrared route's port: the serial ports found, or one typed.
    QComboBox *irPortCombo = nullptr;
    QPushButton *preferredRecorderButton = nullptr;
    QCheckBox *bluetoothAutoSearchCheck = nullptr, *newFirmwareCheck = nullptr;
    // "Vélemény"
    QPlainTextEdit *phrasesEdit = nullptr;
    // "Vistu RUV"
    FloatSpinEdit *patientListRefreshEdit = nullptr;
    // "Kid szótárak": present for the language template only.
    QTabBar *dictionaryTabs = nullptr;
    QListWidget *dictionaryList = nullptr;
    QLineEdit *dictionaryEdit = nullptr;
    QPushButton *dictionaryDeleteButton = nullptr, *dictionaryInsertButton = nullptr, *dictionaryEditButton = nullptr,
                *dictionaryOkButton = nullptr, *dictionaryCancelButton = nullptr;
    // "Advanced DB"
    QLabel *advancedNoticeLabel = nullptr;
    QLineEdit *advancedPasswordEdit = nullptr;
    QPlainTextEdit *advancedStatementEdit = nullptr, *advancedResultEdit = nullptr;
    QPushButton *advancedRunButton = nullptr;
    // Buttons
    QPushButton *okButton = nullptr, *cancelButton = nullptr;

protected:
    bool event(QEvent *e) override;

private:
    void showFirstTime();
    void buildPages();
    void updateRecorderSearchEnabling();
    QString ergoPortName(int n) const;
    void fillErgoDevices();
    void fitTabBar();

    PreferencesSeams m_seams;
    PreferencesContext m_context;
    QStringList m_printers;
    QString m_phrasesFile;
    std::unique_ptr<QtErgoPort> m_port;
    std::unique_ptr<ErgoProbe> m_probe;
};

} // namespace sirmon
