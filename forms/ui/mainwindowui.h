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
    QFrame *Panel1 = nullptr;
    QToolButton *realtimebtn = nullptr;
    QToolButton *GrabDataBtn = nullptr;
    QToolButton *ViewOfflineBtn = nullptr;
    QToolButton *PrintBtn = nullptr;
    QToolButton *PreferencesBtn = nullptr;
    QToolButton *TerhBtn = nullptr;
    QToolButton *SzerverBtn = nullptr;
    QToolButton *RefBtn = nullptr;
    QToolButton *elteritesbtn = nullptr;
    QToolButton *StartKIDBtn = nullptr;
    QToolButton *VistuTipusSw = nullptr;   // checkable: down = current recorder family
    QToolButton *DelBtn = nullptr;
    QToolButton *EditBtn = nullptr;
    QToolButton *InsertBtn = nullptr;
    QToolButton *OkBtn = nullptr;
    QToolButton *CancelBtn = nullptr;
    QToolButton *ExitBtn = nullptr;

    // Lists.
    QWidget *ListPanel = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *paciensdblabel = nullptr;
    QListWidget *PaciensLB = nullptr;
    QSplitter *Splitter1 = nullptr;     // horizontal splitter between the two lists
    QLabel *ekgdblabel = nullptr;
    QListWidget *EkgLB = nullptr;
    QSplitter *Splitter2 = nullptr;     // vertical splitter between lists and fields
    QMenu *PaciensPopup = nullptr;
    QMenu *EkgPopup = nullptr;
    QAction *Exporttovistudump = nullptr;
    // Shared by both pop-ups: mail and PDF of the selection.
    QAction *Adatokkldselevlbenjpg1 = nullptr;  // "Adatok küldése levélben (jpg)"
    QAction *Adatokkldselevlbenpdf1 = nullptr;  // "Adatok küldése levélben (pdf)"
    QAction *Adatokkldselevlben1 = nullptr;     // "Adatok küldése levélben (Vistu adat)"
    QAction *AdatokexportlsaPDFbe1 = nullptr;   // "Adatok exportálása PDF-be"
    QAction *Adatoktvitelemsikpcienshez1 = nullptr;  // "Adatok átvitele másik pácienshez"
    QAction *Ekgfilekirasa1 = nullptr;              // "Ekg file kiírása" (debug)
    QLineEdit *dbe_ekgcode = nullptr;               // code of the single selected recording
    QCheckBox *cb_study = nullptr;                  // hidden, disabled "Study"
    QAction *Aprogramrl1 = nullptr;                 // "&Névjegy"

    // Patient fields.
    QFrame *Panel8 = nullptr;
    QLineEdit *DBE_name = nullptr;
    QLineEdit *dbe_kernev = nullptr;
    QLineEdit *DBE_anyja = nullptr;
    QDateEdit *Dbe_date = nullptr;
    QComboBox *dbe_sex2 = nullptr;
    QComboBox *dbe_sex = nullptr;       // hidden; index 0 "F", 1 "N"; items translated
    QLineEdit *dbe_taj = nullptr;
    QSpinBox *dbe_magas = nullptr;
    QDoubleSpinBox *dbe_suly = nullptr;
    QLineEdit *dbe_doktor = nullptr;
    QPlainTextEdit *dbe_diagnozis = nullptr;
    QLabel *AnamnezisLabel = nullptr;   // "Anamnezis", beside dbe_diagnozis
    QPlainTextEdit *dbe_comment = nullptr;
    QLabel *VelemenyLabel = nullptr;    // "Orvosi vélemény", beside dbe_comment (hidden)
    QLineEdit *DBE_becenev = nullptr;
    QLineEdit *DBE_becenev2 = nullptr;
    QLineEdit *dbe_code = nullptr;
    QLineEdit *dbe_header = nullptr;

    // Debug controls and hidden panels.
    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *cb_debug = nullptr;
    QCheckBox *cb_dump = nullptr;
    QCheckBox *cb_Realtime = nullptr;
    QCheckBox *CheckBox[10] = {};       // CheckBox1..CheckBox9 (5 unused)
    QPushButton *Button1 = nullptr;     // "MakeLNG"
    QPushButton *Button4 = nullptr;     // "Import"
    QPushButton *Button2 = nullptr;     // "upload firmware"
    QPushButton *Button3 = nullptr;     // "upload medai"
    QPushButton *BitBtn1 = nullptr;     // "light", hidden for good: the setup wizard
    QFrame *MobilPanel = nullptr;
    QTabWidget *PageControl1 = nullptr;

    // Menus.
    QMenu *Pciensek1 = nullptr;         // "&Páciensek"
    QMenu *Program1 = nullptr;          // "Progra&m"
    QMenu *Vistu1 = nullptr;            // recorder menu
    QMenu *Vistu21 = nullptr;           // second recorder menu (debug)
    QMenu *Kommunikci1 = nullptr;       // communication menu (debug)
    QMenu *Help1 = nullptr;
    QAction *UjPaciens1 = nullptr;
    QAction *PaciensModositas1 = nullptr;
    QAction *PaciensTorles1 = nullptr;
    QAction *AdatokTorlese1 = nullptr;
    QAction *Kilepes1 = nullptr;
    QAction *Kikapcsols1 = nullptr;
    QAction *Adatokfelkldseszerverre1 = nullptr;
    QAction *Pciensadatainakexportja1 = nullptr;    // "Páciens adatainak exportja"
    QAction *Teljesadatbzisarchivlsa1 = nullptr;    // "Teljes adatbázis archiválása"
    QAction *Pciensadatainakimportja1 = nullptr;    // "Páciens adatainak importja"
    QAction *Teljesadatbzisvisszalltsa1 = nullptr;  // "Teljes adatbázis visszaállítása"
    QAction *KIDXLSExportMenu = nullptr;
    QAction *KIDstatisztika1XLS1 = nullptr;
    QAction *KIDstatisztika2XLS1 = nullptr;       // "RUV statisztika 2 Study  (XLS)"
    QAction *KIDstatisztika2XLStest1 = nullptr;   // its test item, which does nothing
    QAction *Aprogramhasznlata1 = nullptr;

    QStatusBar *StatusBar1 = nullptr;
    // Hidden: the running version, which the program update compares with.
    VersionView *VersionView1 = nullptr;
    // Panels of the status bar: 0 the hint, 1 the device status, 2 link notices.
    QLabel *StatusPanel[3] = {};

    void setupUi(QMainWindow *window);
    // Places the tool bar's right-hand buttons for the panel's current width.
    void layoutPanel1();
    // Keeps the wide patient fields 100 pixels narrower than their panel.
    void layoutPanel8();
};

} // namespace sirmon
