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
    QString irPort;                        // [COM] IrPort: the infrared route's serial port
};

class PreferencesDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit PreferencesDialog(const PreferencesSeams &seams = {}, PreferencesContext context = {},
                             QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    // Opening, steps 3 to 6: every control from its global.
    void LoadFromGlobals(int gdtAnswerMode);
    // Copying back the table's globals (the window effects are the caller's).
    void StoreToGlobals();

    // What the caller copies back beyond the globals.
    int GdtAnswerMode() const;
    int PrinterListIndex() const;
    QString PrinterListName() const;
    QStringList Phrases() const;
    // The file the phrases came from.
    const QString &PhrasesFile() const { return m_phrasesFile; }
    bool TypeSwitchDownChosen() const;
    QString IrPortChoice() const;
    // The ergometer's serial device chosen (trimmed; empty: none).
    QString ErgoDevice() const;

    // Handlers.
    void WMLanguagePage();
    void English1Click(int index);
    void cc_bgClick(QToolButton *panel);
    void RxSpinButton1TopClick();
    void RxSpinButton1BottomClick();
    void rb_bt_win8Click();
    void VistuTipusSwClick();
    void cb_ergometerChange();
    void TestClick();
    void Button1Click();
    void BtnPreferredVistuClick();
    void BitBtn1Click();
    void Button2Click();

    // A panel's colour (Win32 integer); a colour list's.
    static int panelColor(const QToolButton *panel);
    static void setPanelColor(QToolButton *panel, int color);
    static int listColor(const QComboBox *list);
    static void setListColor(QComboBox *list, int color);

    ErgoProbe &probe() { return *m_probe; }
    QSerialPort *ErgoComPort = nullptr;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSzinek = nullptr, *TabOrvos = nullptr, *TabNyelv = nullptr, *TabTipus = nullptr,
            *TabAltalanos = nullptr, *TabGdt = nullptr, *TabNyomtato = nullptr, *TabEmail = nullptr,
            *TabErgo = nullptr, *TabSzerver = nullptr, *TabKapcsolat = nullptr, *TabVelemeny = nullptr,
            *TabRuv = nullptr, *TabSzotar = nullptr, *TabAdvDb = nullptr;

    // "Szinek"
    QToolButton *cc_bg = nullptr, *cc_scale = nullptr, *cc_draw = nullptr, *cc_ref = nullptr, *cc_text = nullptr;
    QComboBox *c_dotted = nullptr;
    QCheckBox *cb_1mm = nullptr, *cb_5mm = nullptr;
    QComboBox *cc_po_bg = nullptr, *cc_po_scale = nullptr, *cc_po_draw = nullptr, *cc_po_text = nullptr,
              *cc_po_ref = nullptr;
    QRadioButton *rb_print_portrait = nullptr, *rb_print_landscape = nullptr;
    QFrame *Shape1 = nullptr;
    QToolButton *RxSpinButton1Top = nullptr, *RxSpinButton1Bottom = nullptr;
    QComboBox *cc_PDF_bg = nullptr, *cc_PDF_scale = nullptr, *cc_pdf_draw = nullptr, *cc_pdf_text = nullptr,
              *cc_pdf_ref = nullptr;
    // "Orvos adatai"
    QLineEdit *E_Orvosnev = nullptr, *E_Orvoscim = nullptr;
    // "Nyelv"
    QToolButton *nyelvbtn = nullptr;
    QMenu *PU_nyelv = nullptr;
    QComboBox *cb_dateformat = nullptr;
    // "Típus"
    QToolButton *VistuTipusSw = nullptr;
    // "Általános"
    QCheckBox *cb_AutoPoweroff = nullptr, *cb_suly_megjelenit = nullptr, *cb_joker_print2page = nullptr,
              *cb_diagkiiras = nullptr, *cb_swupdate = nullptr, *cb_joker = nullptr, *cb_gong = nullptr;
    QComboBox *elteritescombo = nullptr;
    QGroupBox *rg_kidlen = nullptr;
    QButtonGroup *rg_kidlenButtons = nullptr;
    // "GDT"
    QLineEdit *GDT_DirEdit = nullptr, *GDT_shortname = nullptr;
    QCheckBox *CB_GDT_DIAG = nullptr, *CB_GDT_PARAM = nullptr, *CB_GDT_OPINION = nullptr;
    QRadioButton *RB_GDT_ALWAYS = nullptr, *RB_GDT_ASK = nullptr, *RB_ONLY_NEW = nullptr, *RB_GDT_NEVER = nullptr;
    // "Nyomtató"
    QComboBox *CB_printer = nullptr;
    // "E-Mail"
    QLineEdit *e_email = nullptr;
    // "Ergometria"
    QComboBox *cb_ergometer = nullptr, *cb_ergocomport = nullptr;
    QComboBox *cb_ergodevice = nullptr;   // [ERGO] Device, editable; empty: by the port number
    FloatSpinEdit *e_ergoid = nullptr;
    QPushButton *Test = nullptr, *Button1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;   // the hidden receive and scan log
    // "Szerver"
    QCheckBox *cb_Szerver = nullptr;
    QLineEdit *eszerverurl = nullptr, *eszerverurl2 = nullptr, *eSzerverKorhaz = nullptr,
              *ESzerverOsztaly = nullptr, *ESzerverOrvos = nullptr;
    // "Kapcsolat"
    QRadioButton *rb_infra = nullptr, *rb_BT = nullptr, *rb_bt_xp = nullptr, *rb_bt_win8 = nullptr;
    QComboBox *ComboPreferredVistu = nullptr;
    // The infrared route's port: the serial ports found, or one typed.
    QComboBox *cb_irport = nullptr;
    QPushButton *BtnPreferredVistu = nullptr;
    QCheckBox *cb_BT_autosearch = nullptr, *cb_newFirmware = nullptr;
    // "Vélemény"
    QPlainTextEdit *VelemenyMemo = nullptr;
    // "Vistu RUV"
    FloatSpinEdit *e_refreshPatListIntvl = nullptr;
    // "Kid szótárak": present for the language template only.
    QTabBar *kidszotarpage = nullptr;
    QListWidget *szotarLB = nullptr;
    QLineEdit *szotarEdit = nullptr;
    QPushButton *SzotarDelBtn = nullptr, *SzotarInsertBtn = nullptr, *SzotarEditBtn = nullptr,
                *SzotarOkBtn = nullptr, *SzotarCancelBtn = nullptr;
    // "Advanced DB"
    QLabel *AdvNotice = nullptr;
    QLineEdit *adv_password = nullptr;
    QPlainTextEdit *adv_memoin = nullptr, *adv_memoout = nullptr;
    QPushButton *Button2 = nullptr;
    // Buttons
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

protected:
    bool event(QEvent *e) override;

private:
    void FormCreate();
    void buildPages();
    void updateVistuSearchEnabling();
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
