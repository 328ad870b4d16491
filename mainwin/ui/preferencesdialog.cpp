/*
 * Builds the preferences dialog and carries settings between its controls and the program-wide
 * globals. buildPages makes one tab page per group of settings, and showFirstTime hides the pages
 * that are never used. loadFromGlobals fills the controls from the globals, and storeToGlobals
 * writes most of them back. The printer choice, IR port, GDT answer mode, type switch and comment
 * phrases are read through getters instead. PreferencesSeams can replace the colour chooser,
 * printer and serial device lists, ergometer port names and lockout time; PreferencesContext
 * supplies the device type, IR port, ergometer device, output module and Bluetooth access.
 */
#include "mainwin/ui/preferencesdialog.h"

#include "core/advdbcode.h"
#include "core/datefmt.h"
#include "core/dberror.h"
#include "core/debuglog.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/textutil.h"
#include "core/ui/floatspinedit.h"
#include "core/ui/wincolor_qt.h"
#include "core/wincolor.h"
#include "core/appevents.h"
#include "core/writescope.h"
#include "core/ui/named.h"
#include "mainwin/commentphrases.h"
#include "mainwin/preferences.h"
#include "mainwin/ui/languageflags.h"
#include "recorder/bluetoothapi.h"
#include "stress/qt/qtergoport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace sirmon {

// The language picked in the dialog. showFirstTime copies LanguageIndex into it and chooseLanguage
// overwrites it. The dialog never writes LanguageIndex itself, so the choice stays only here.
int SelectedLanguage = 0;

namespace {

// Dynamic property on each colour panel button that holds its colour as an integer. panelColor
// reads the colour from here rather than from the style sheet.
constexpr const char *kColorProperty = "winColor";

// The standard colours of a colour list, Win32 integers, with their names.
struct NamedColor
{
    int color;
    const char *name;
};
// Sixteen entries, added in this order to every printer and PDF colour list. The item data is the
// integer, so setListColor finds an entry by value and listColor returns it.
constexpr NamedColor StandardColors[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"},  {0x800080, "clPurple"}, {0x808000, "clTeal"},  {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},   {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},  {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
};

// Device types whose recorder has no type switch.
bool withoutTypeSwitch(int deviceType)
{
    // True only for types 2, 4, 5 and 7. loadFromGlobals hides the type page for these, although
    // showFirstTime has already hidden it for every type.
    return deviceType == 2 || deviceType == 4 || deviceType == 5 || deviceType == 7;
}

// A hidden page is out of reach: Ctrl+Tab steps over disabled pages only.
void showPage(QTabWidget *pages, QWidget *page, bool shown)
{
    const int index = pages->indexOf(page);
    pages->setTabVisible(index, shown);
    pages->setTabEnabled(index, shown);
}

// A label with the given object name, built the same way as every caption on the pages.
QLabel *caption(QWidget *parent, const QString &text, const char *name)
{
    return named(new QLabel(text, parent), name, "TLabel");
}

// The printer's and the PDF's lists in the order background, scale, curve,
// text, reference, captioned as the screen's panels are.
void addColorRows(QFormLayout *form, std::initializer_list<QComboBox *> lists)
{
    // Captions are matched to lists by position, so the i-th list gets the i-th caption. Callers
    // pass exactly five lists in the order background, scale, curve, text, reference.
    static const char *const captions[] = {"Háttér", "Skála", "Görbe", "Szöveg", "Referencia"};
    int i = 0;
    for (QComboBox *c : lists)
        form->addRow(QString::fromUtf8(captions[i++]), c);
}

// Each item shows a 12x12 swatch and the colour's name, and its item data is the integer colour.
// listColor reads that data back.
QComboBox *colorList(QWidget *parent, const char *name)
{
    auto *list = named(new QComboBox(parent), name);
    for (const NamedColor &c : StandardColors) {
        QPixmap swatch(12, 12);
        swatch.fill(qColorFromWin(c.color));
        list->addItem(QIcon(swatch), QLatin1String(c.name), c.color);
    }
    return list;
}

} // namespace

// The pages are built first because the probe's callbacks use them. The log callback writes into
// scanLog, and ergoPortName reads the port and device combos.
PreferencesDialog::PreferencesDialog(const PreferencesSeams &seams, PreferencesContext context, QWidget *parent)
    : SmallDialog(parent), m_seams(seams), m_context(std::move(context))
{
    setObjectName(QStringLiteral("PreferencesDlg"));
    setWindowTitle(QStringLiteral("Alapbeállítások"));
    buildPages();

    // Parented to the dialog, so the Qt object tree deletes it after the destructor body has reset
    // the wrapper and the probe that use it.
    ergometerPort = new QSerialPort(this);
    ergometerPort->setObjectName(QStringLiteral("ErgoComPort"));
    // The probe holds a reference to this wrapper, which is why the wrapper is created first and
    // released last in the destructor.
    m_port = std::make_unique<QtErgoPort>(ergometerPort);
    m_probe = std::make_unique<ErgoProbe>(*m_port);
    // Probe timings come from the seams, so a test can shorten the waits.
    m_probe->times = m_seams.probeTimes;
    // The probe asks for a device name by port number (1 to 8), and ergoPortName answers.
    m_probe->portName = [this](int n) { return ergoPortName(n); };
    m_probe->log = [this](const QString &line) { scanLog->appendPlainText(line); };

    showFirstTime();
}

// The explicit resets fix the order of teardown. Left to member destruction, the order would
// follow the declaration order instead.
PreferencesDialog::~PreferencesDialog()
{
    // The probe lets go of the port before the port goes.
    m_probe.reset();
    m_port.reset();
}

// The seam, when set, answers alone. Otherwise a chosen device stands in for the port number shown
// in the combo, and every other number becomes a ttyS name. Example: with "3" selected and device
// /dev/ttyUSB0 chosen, n = 3 gives /dev/ttyUSB0, while n = 1 gives /dev/ttyS0.
QString PreferencesDialog::ergoPortName(int n) const
{
    if (m_seams.ergoPortName)
        return m_seams.ergoPortName(n);
    // The device chosen stands for the chosen port number.
    if (n == ergometerPortCombo->currentIndex() + 1 && !chosenErgoDevice().isEmpty())
        return chosenErgoDevice();
    // Port numbers start at 1 and ttyS devices at 0, hence n - 1. For example, n = 2 gives
    // /dev/ttyS1.
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
}

void PreferencesDialog::buildPages()
{
    // Starting size only. fitTabBar later sets the minimum width and may widen the dialog.
    resize(560, 440);
    pages = named(new QTabWidget(this), "PageControl1");
    // Makes a tab sheet, stores it through the member reference and appends it to the tab widget.
    // The tab order is therefore the order of the blocks below.
    auto page = [this](QWidget *&tab, const QString &text, const char *name) {
        tab = named(new QWidget(pages), name, "TTabSheet");
        pages->addTab(tab, text);
        return tab;
    };

    // "Szinek"
    {
        QWidget *p = page(colorsPage, QStringLiteral("Szinek"), "TabSzinek");
        auto *draw = named(new QGroupBox(QStringLiteral("Rajzolás"), p), "GroupRajzolas", "TGroupBox");
        auto *drawForm = new QFormLayout(draw);
        // Each colour panel is a 40x18 button that starts at colour 0 until loadFromGlobals sets
        // it. A click opens chooseColor for that button.
        auto panel = [&](QToolButton *&b, const char *name, const QString &text) {
            b = named(new QToolButton(draw), name);
            b->setAutoRaise(false);
            b->setFixedSize(40, 18);
            setPanelColor(b, 0);
            connect(b, &QToolButton::clicked, this, [this, b] { chooseColor(b); });
            drawForm->addRow(text, b);
        };
        // The screen rows put reference before text, unlike the printer and PDF lists, where text
        // comes before reference.
        panel(backgroundPanel, "cc_bg", QStringLiteral("Háttér"));
        panel(scalePanel, "cc_scale", QStringLiteral("Skála"));
        panel(curvePanel, "cc_draw", QStringLiteral("Görbe"));
        panel(referencePanel, "cc_ref", QStringLiteral("Referencia"));
        panel(textPanel, "cc_text", QStringLiteral("Szöveg"));
        gridStyleCombo = named(new QComboBox(draw), "c_dotted");
        // Index 0 is the dotted grid and 1 the solid one. loadFromGlobals and storeToGlobals map
        // ScaleDotted to and from these indexes.
        gridStyleCombo->addItems({QStringLiteral("........................"), QStringLiteral("____________")});
        drawForm->addRow(gridStyleCombo);
        grid1mmCheck = named(new QCheckBox(QStringLiteral("1mm"), draw), "cb_1mm", "TCheckBox");
        grid5mmCheck = named(new QCheckBox(QStringLiteral("5mm"), draw), "cb_5mm", "TCheckBox");
        drawForm->addRow(grid1mmCheck, grid5mmCheck);

        auto *printer = named(new QGroupBox(QStringLiteral("Printer"), p), "GroupPrinter", "TGroupBox");
        auto *printerForm = new QFormLayout(printer);
        printBackgroundCombo = colorList(printer, "cc_po_bg");
        printScaleCombo = colorList(printer, "cc_po_scale");
        printCurveCombo = colorList(printer, "cc_po_draw");
        printTextCombo = colorList(printer, "cc_po_text");
        printReferenceCombo = colorList(printer, "cc_po_ref");
        addColorRows(printerForm,
                     {printBackgroundCombo, printScaleCombo, printCurveCombo, printTextCombo, printReferenceCombo});
        // Both buttons share the printer group as parent, so checking one clears the other.
        portraitButton = named(new QRadioButton(QStringLiteral("Álló"), printer), "rb_print_portrait", "TRadioButton");
        landscapeButton = named(new QRadioButton(QStringLiteral("Fekvő"), printer), "rb_print_landscape",
                                   "TRadioButton");
        printerForm->addRow(portraitButton, landscapeButton);
        // The sample's height in pixels is the print line width. It stays between 1 and 4 through
        // widenPrintLine, narrowPrintLine and the clamp in loadFromGlobals, and storeToGlobals
        // saves it as LineWidth.
        printLineSample = named(new QFrame(printer), "Shape1");
        printLineSample->setFrameShape(QFrame::NoFrame);
        printLineSample->setAutoFillBackground(true);
        printLineSample->setStyleSheet(QStringLiteral("background: black"));
        printLineSample->setFixedSize(60, 1);
        printLineWiderButton = named(new QToolButton(printer), "RxSpinButton1Top");
        printLineWiderButton->setArrowType(Qt::UpArrow);
        printLineNarrowerButton = named(new QToolButton(printer), "RxSpinButton1Bottom");
        printLineNarrowerButton->setArrowType(Qt::DownArrow);
        connect(printLineWiderButton, &QToolButton::clicked, this, [this] { widenPrintLine(); });
        connect(printLineNarrowerButton, &QToolButton::clicked, this, [this] { narrowPrintLine(); });
        auto *width = new QHBoxLayout;
        width->addWidget(printLineSample);
        width->addWidget(printLineWiderButton);
        width->addWidget(printLineNarrowerButton);
        printerForm->addRow(width);

        auto *pdf = named(new QGroupBox(QStringLiteral("PDF"), p), "GroupPdf", "TGroupBox");
        auto *pdfForm = new QFormLayout(pdf);
        pdfBackgroundCombo = colorList(pdf, "cc_PDF_bg");
        pdfScaleCombo = colorList(pdf, "cc_PDF_scale");
        pdfCurveCombo = colorList(pdf, "cc_pdf_draw");
        pdfTextCombo = colorList(pdf, "cc_pdf_text");
        pdfReferenceCombo = colorList(pdf, "cc_pdf_ref");
        addColorRows(pdfForm, {pdfBackgroundCombo, pdfScaleCombo, pdfCurveCombo, pdfTextCombo, pdfReferenceCombo});

        // The drawing, printer and PDF groups sit side by side on the page.
        auto *l = new QHBoxLayout(p);
        l->addWidget(draw);
        l->addWidget(printer);
        l->addWidget(pdf);
    }
    // "Orvos adatai"
    {
        QWidget *p = page(doctorPage, QStringLiteral("Orvos adatai"), "TabOrvos");
        auto *f = new QFormLayout(p);
        doctorNameEdit = named(new QLineEdit(p), "E_Orvosnev");
        doctorAddressEdit = named(new QLineEdit(p), "E_Orvoscim");
        f->addRow(caption(p, QStringLiteral("Orvos neve:"), "LabelOrvosnev"), doctorNameEdit);
        f->addRow(caption(p, QStringLiteral("Címe:"), "LabelOrvoscim"), doctorAddressEdit);
    }
    // "Nyelv"
    {
        QWidget *p = page(languagePage, QStringLiteral("Nyelv"), "TabNyelv");
        auto *f = new QFormLayout(p);
        languageButton = named(new QToolButton(p), "nyelvbtn", "TSpeedButton");
        languageButton->setPopupMode(QToolButton::InstantPopup);
        languageButton->setIconSize(QSize(16, 11));
        // The menu reports the chosen entry's index to chooseLanguage, which changes the button's
        // flag.
        languageMenu = makeLanguageMenu(this, [this](int index) { chooseLanguage(index); });
        languageButton->setMenu(languageMenu);
        dateFormatCombo = named(new QComboBox(p), "cb_dateformat");
        // Index 0 is HU, 1 is EN and 2 is DE. loadFromGlobals maps DateFormatCode to these, with
        // any unknown code giving HU. storeToGlobals does not write the format back.
        dateFormatCombo->addItems({QStringLiteral("HU (yyyy-mm-dd)"), QStringLiteral("EN (dd-mm-yyyy)"),
                                 QStringLiteral("DE (dd.mm.yyyy)")});
        f->addRow(caption(p, QStringLiteral("Nyelv"), "LabelNyelv"), languageButton);
        f->addRow(caption(p, QStringLiteral("Dátum formátum"), "LabelDatum"), dateFormatCombo);
    }
    // "Típus"
    {
        QWidget *p = page(typePage, QStringLiteral("Típus"), "TabTipus");
        auto *l = new QVBoxLayout(p);
        typeSwitch = named(new QToolButton(p), "VistuTipusSw", "TSpeedButton");
        // The checked state is the type switch's position, read by typeSwitchDownChosen. Each
        // click refreshes the tooltip.
        typeSwitch->setCheckable(true);
        connect(typeSwitch, &QToolButton::clicked, this, [this] { showTypeSwitchHint(); });
        l->addWidget(typeSwitch);
        l->addStretch();
    }
    // "Általános"
    {
        QWidget *p = page(generalPage, QStringLiteral("Általános"), "TabAltalanos");
        auto *l = new QVBoxLayout(p);
        auto check = [&](QCheckBox *&c, const QString &text, const char *name) {
            c = named(new QCheckBox(text, p), name, "TCheckBox");
            l->addWidget(c);
        };
        check(autoPowerOffCheck, QStringLiteral("Vistu kikapcsol PC-s tárolás után"), "cb_AutoPoweroff");
        check(showSeverityCheck, QStringLiteral("Dg. / változás súlyosság"), "cb_suly_megjelenit");
        paperSpeedCombo = named(new QComboBox(p), "elteritescombo");
        // PaperSpeed is the index plus 1, so 50mm/sec is stored as 1 and 25mm/sec as 2.
        paperSpeedCombo->addItems({QStringLiteral("50mm/sec"), QStringLiteral("25mm/sec")});
        l->addWidget(paperSpeedCombo);
        check(twoPagePrintCheck, QStringLiteral("2 lapos printout"), "cb_joker_print2page");
        check(printDiagnosisCheck, QStringLiteral("Diagnózis kiiírása"), "cb_diagkiiras");
        check(softwareUpdateCheck, QStringLiteral("Software-update"), "cb_swupdate");
        check(storeRawOnAnalysisCheck, QStringLiteral("Nyers EKG automatikus tárolása analíziskor"), "cb_joker");
        measurementLengthGroup = named(new QGroupBox(QStringLiteral("Mérés hossza"), p), "rg_kidlen", "TRadioGroup");
        // Button ids 0 to 3 are the KidLen values. storeToGlobals takes RecordLength from
        // RecordLengthByKidLen using the checked id.
        measurementLengthButtons = new QButtonGroup(measurementLengthGroup);
        auto *rl = new QHBoxLayout(measurementLengthGroup);
        const QStringList lengths = {QStringLiteral("16sec "), QStringLiteral("1 min"), QStringLiteral("2 min"),
                                     QStringLiteral("3 min")};
        for (int i = 0; i < lengths.size(); ++i) {
            auto *b = new QRadioButton(lengths[i], measurementLengthGroup);
            b->setObjectName(QStringLiteral("rg_kidlen%1").arg(i));
            measurementLengthButtons->addButton(b, i);
            rl->addWidget(b);
        }
        l->addWidget(measurementLengthGroup);
        check(endSignalCheck, QStringLiteral("Mérés végén hangjelzés"), "cb_gong");
        l->addStretch();
    }
    // "GDT"
    {
        QWidget *p = page(gdtPage, QStringLiteral("GDT"), "TabGdt");
        auto *f = new QFormLayout(p);
        gdtFolderEdit = named(new QLineEdit(p), "GDT_DirEdit");
        gdtShortNameEdit = named(new QLineEdit(p), "GDT_shortname");
        f->addRow(caption(p, QStringLiteral("GDT kommunikációs könyvtár"), "LabelGdtDir"), gdtFolderEdit);
        f->addRow(caption(p, QStringLiteral("GDT egyedi rövid név"), "LabelGdtName"), gdtShortNameEdit);
        gdtDiagnosisCheck = named(new QCheckBox(QStringLiteral("Diagnózis"), p), "CB_GDT_DIAG", "TCheckBox");
        gdtParametersCheck = named(new QCheckBox(QStringLiteral("Paraméterek"), p), "CB_GDT_PARAM", "TCheckBox");
        gdtOpinionCheck = named(new QCheckBox(QStringLiteral("Vélemény"), p), "CB_GDT_OPINION", "TCheckBox");
        f->addRow(gdtDiagnosisCheck);
        f->addRow(gdtParametersCheck);
        f->addRow(gdtOpinionCheck);
        auto *answer = named(new QGroupBox(QStringLiteral("GDT file írása"), p), "GroupGdtAnswer", "TGroupBox");
        auto *al = new QVBoxLayout(answer);
        // The order Always, Ask, Only new, Never gives the mode numbers 0 to 3 used by
        // loadFromGlobals and chosenGdtAnswerMode.
        gdtAlwaysButton = named(new QRadioButton(QStringLiteral("Mindig"), answer), "RB_GDT_ALWAYS", "TRadioButton");
        gdtAskButton = named(new QRadioButton(QStringLiteral("Kérdez"), answer), "RB_GDT_ASK", "TRadioButton");
        gdtOnlyNewButton
            = named(new QRadioButton(QStringLiteral("Csak új mérésnél"), answer), "RB_ONLY_NEW", "TRadioButton");
        gdtNeverButton = named(new QRadioButton(QStringLiteral("Soha"), answer), "RB_GDT_NEVER", "TRadioButton");
        for (QRadioButton *b : {gdtAlwaysButton, gdtAskButton, gdtOnlyNewButton, gdtNeverButton})
            al->addWidget(b);
        f->addRow(answer);
    }
    // "Nyomtató"
    {
        QWidget *p = page(printerPage, QStringLiteral("Nyomtató"), "TabNyomtato");
        auto *l = new QVBoxLayout(p);
        printerCombo = named(new QComboBox(p), "CB_printer");
        l->addWidget(printerCombo);
        l->addStretch();
    }
    // "E-Mail"
    {
        QWidget *p = page(emailPage, QStringLiteral("E-Mail"), "TabEmail");
        auto *f = new QFormLayout(p);
        emailEdit = named(new QLineEdit(p), "e_email");
        f->addRow(caption(p, QStringLiteral("E-mail küldési cím"), "LabelEmail"), emailEdit);
    }
    // "Ergometria"
    {
        QWidget *p = page(ergometerPage, QStringLiteral("Ergometria"), "TabErgo");
        auto *f = new QFormLayout(p);
        ergometerCombo = named(new QComboBox(p), "cb_ergometer");
        // The current index is stored as ErgoType, and ErgoLode and ErgoLode38K4 are compared
        // against it. The order of these items must match those constants.
        ergometerCombo->addItems({QStringLiteral("LODE"), QStringLiteral("LODE 38K4"), QStringLiteral("Ergoline P1"),
                                QStringLiteral("Ergoline P4"), QStringLiteral("Ergoline P10"), QStringLiteral("X1")});
        // Changing the type enables the device ID only for the two LODE kinds.
        connect(ergometerCombo, &QComboBox::currentIndexChanged, this, [this] { updateErgometerIdEnabling(); });
        ergometerPortCombo = named(new QComboBox(p), "cb_ergocomport");
        // Eight ports, numbered 1 to 8. ErgoPort is the index plus 1.
        for (int n = 1; n <= 8; ++n)
            ergometerPortCombo->addItem(QString::number(n));
        // A whole number from 1 to 99. storeToGlobals and testErgometer round its value to an int.
        ergometerIdEdit = named(new FloatSpinEdit(p), "e_ergoid");
        ergometerIdEdit->setMinValue(1);
        ergometerIdEdit->setMaxValue(99);
        ergometerIdEdit->setPrecision(0);
        ergometerIdEdit->setIncrement(1);
        ergometerIdEdit->setEditorEnabled(false);
        testButton = named(new QPushButton(QStringLiteral("Teszt"), p), "Test", "TButton");
        scanButton = named(new QPushButton(QStringLiteral("Joker"), p), "Button1", "TButton");
        connect(testButton, &QPushButton::clicked, this, [this] { testErgometer(); });
        connect(scanButton, &QPushButton::clicked, this, [this] { scanForErgometer(); });
        // Read-only log of the probe's lines. It stays hidden until the first scan.
        scanLog = named(new QPlainTextEdit(p), "Memo1");
        scanLog->setReadOnly(true);
        scanLog->hide();
        // The serial device beside the type: where the COM port numbers of
        // another system mean nothing, the device is what the user knows.
        ergometerDeviceCombo = named(new QComboBox(p), "cb_ergodevice");
        ergometerDeviceCombo->setEditable(true);
        // Editable, but typed text is not added as an item. chosenErgoDevice reads the trimmed
        // current text instead.
        ergometerDeviceCombo->setInsertPolicy(QComboBox::NoInsert);
        ergometerDeviceCombo->setMinimumContentsLength(14);
        ergometerDeviceCombo->setToolTip(QStringLiteral("Soros eszköz (üres: a COM port száma szerint)"));
        auto *typeRow = new QHBoxLayout;
        typeRow->addWidget(ergometerCombo);
        typeRow->addWidget(caption(p, QStringLiteral("Eszköz"), "LabelErgoDevice"));
        typeRow->addWidget(ergometerDeviceCombo, 1);
        f->addRow(caption(p, QStringLiteral("Ergométer"), "LabelErgometer"), typeRow);
        f->addRow(caption(p, QStringLiteral("COM port"), "LabelComPort"), ergometerPortCombo);
        // A non-empty device hides the COM port row, because ergoPortName then uses the device in
        // place of the number.
        connect(ergometerDeviceCombo, &QComboBox::currentTextChanged, this, [this] { updateComPortRow(); });
        f->addRow(caption(p, QStringLiteral("Device ID"), "LabelErgoId"), ergometerIdEdit);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(testButton);
        buttons->addWidget(scanButton);
        f->addRow(buttons);
        f->addRow(scanLog);
    }
    // "Szerver"
    {
        QWidget *p = page(serverPage, QStringLiteral("Szerver"), "TabSzerver");
        auto *f = new QFormLayout(p);
        serverCheck = named(new QCheckBox(QStringLiteral("Szerver mérés engedélyezése"), p), "cb_Szerver", "TCheckBox");
        f->addRow(serverCheck);
        auto edit = [&](QLineEdit *&e, const char *name, const QString &text, const char *label) {
            e = named(new QLineEdit(p), name);
            f->addRow(caption(p, text, label), e);
        };
        edit(serverUrlEdit, "eszerverurl", QStringLiteral("URL"), "LabelUrl");
        edit(serverUrl2Edit, "eszerverurl2", QStringLiteral("URL 2"), "LabelUrl2");
        edit(serverHospitalEdit, "eSzerverKorhaz", QStringLiteral("Kórház"), "LabelKorhaz");
        edit(serverWardEdit, "ESzerverOsztaly", QStringLiteral("Osztály"), "LabelOsztaly");
        edit(serverDoctorEdit, "ESzerverOrvos", QStringLiteral("Orvos"), "LabelOrvos");
    }
    // "Kapcsolat"
    {
        QWidget *p = page(connectionPage, QStringLiteral("Kapcsolat"), "TabKapcsolat");
        auto *l = new QVBoxLayout(p);
        auto *link = named(new QGroupBox(QStringLiteral("Kapcsolat"), p), "GroupLink", "TGroupBox");
        auto *ll = new QHBoxLayout(link);
        // Infra and Bluetooth share one group and the two Bluetooth modes share another, so one
        // button in each group is checked.
        infraredButton = named(new QRadioButton(QStringLiteral("Infra"), link), "rb_infra", "TRadioButton");
        bluetoothButton = named(new QRadioButton(QStringLiteral("Bluetooth"), link), "rb_BT", "TRadioButton");
        ll->addWidget(infraredButton);
        ll->addWidget(bluetoothButton);
        auto *mode = named(new QGroupBox(QStringLiteral("Bluetooth"), p), "GroupBtMode", "TGroupBox");
        auto *ml = new QHBoxLayout(mode);
        // Named by what they do: the chooser window, or the recorder found by name.
        bluetoothXpButton = named(new QRadioButton(QStringLiteral("Kézi választás"), mode), "rb_bt_xp", "TRadioButton");
        bluetoothWin8Button
            = named(new QRadioButton(QStringLiteral("Automatikus választás"), mode), "rb_bt_win8", "TRadioButton");
        ml->addWidget(bluetoothXpButton);
        ml->addWidget(bluetoothWin8Button);
        // Any toggle re-evaluates whether the recorder search button and the preferred recorder
        // list can be used.
        for (QRadioButton *b : {infraredButton, bluetoothButton, bluetoothXpButton, bluetoothWin8Button})
            connect(b, &QRadioButton::toggled, this, [this] { linkModeToggled(); });
        preferredRecorderCombo = named(new QComboBox(p), "ComboPreferredVistu");
        preferredRecorderButton
            = named(new QPushButton(QStringLiteral("Aktuális Vistu"), p), "BtnPreferredVistu", "TButton");
        // The search fills the preferred recorder list from a Bluetooth inquiry.
        connect(preferredRecorderButton, &QPushButton::clicked, this, [this] { searchRecorders(); });
        bluetoothAutoSearchCheck
            = named(new QCheckBox(QStringLiteral("Automatikus keresés"), p), "cb_BT_autosearch", "TCheckBox");
        newFirmwareCheck = named(new QCheckBox(QStringLiteral("SBC"), p), "cb_newFirmware", "TCheckBox");
        irPortCombo = named(new QComboBox(p), "cb_irport");
        // Editable, so a port not in the list can be typed. It is filled once here with the serial
        // ports present when the dialog is built.
        irPortCombo->setEditable(true);
        for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
            irPortCombo->addItem(port.systemLocation());
        auto *ir = new QFormLayout;
        ir->addRow(caption(p, QStringLiteral("Infra port"), "LabelIrPort"), irPortCombo);
        auto *vistu = new QHBoxLayout;
        vistu->addWidget(preferredRecorderCombo, 1);
        vistu->addWidget(preferredRecorderButton);
        l->addWidget(link);
        l->addWidget(mode);
        l->addLayout(vistu);
        l->addWidget(bluetoothAutoSearchCheck);
        l->addWidget(newFirmwareCheck);
        l->addLayout(ir);
        l->addStretch();
    }
    // "Vélemény"
    {
        QWidget *p = page(phrasesPage, QStringLiteral("Vélemény"), "TabVelemeny");
        auto *l = new QVBoxLayout(p);
        // One comment phrase per line. phrases() splits the text on newlines.
        phrasesEdit = named(new QPlainTextEdit(p), "VelemenyMemo");
        l->addWidget(phrasesEdit);
    }
    // "Vistu RUV"
    {
        QWidget *p = page(ruvPage, QStringLiteral("Vistu RUV"), "TabRuv");
        auto *f = new QFormLayout(p);
        patientListRefreshEdit = named(new FloatSpinEdit(p), "e_refreshPatListIntvl");
        // Seconds from 0 to 60, stored truncated to a whole number as RPatInt.
        patientListRefreshEdit->setMinValue(0);
        patientListRefreshEdit->setMaxValue(60);
        patientListRefreshEdit->setPrecision(0);
        patientListRefreshEdit->setIncrement(1);
        f->addRow(caption(p, QStringLiteral("Betegnévsor frissítése (s)"), "LabelRefresh"), patientListRefreshEdit);
    }
    // "Kid szótárak": its texts serve the language template; nothing on it
    // is reachable, so it does nothing.
    {
        QWidget *p = page(dictionariesPage, QStringLiteral("Kid szótárak"), "TabSzotar");
        auto *l = new QVBoxLayout(p);
        dictionaryTabs = named(new QTabBar(p), "kidszotarpage");
        for (const char *t : {"Sportág", "Aktuális panasz", "Szívműködésre utaló panasz", "Gyógyszer",
                              "Szívbetegség diagnózis", "Szívbetegség", "Ritmus diag", "Depol diag", "Repol diag",
                              "ECG megj."})
            dictionaryTabs->addTab(QString::fromUtf8(t));
        dictionaryList = named(new QListWidget(p), "szotarLB");
        dictionaryEdit = named(new QLineEdit(p), "szotarEdit");
        auto *buttons = new QHBoxLayout;
        auto button = [&](QPushButton *&b, const QString &text, const char *name) {
            b = named(new QPushButton(text, p), name, "TBitBtn");
            buttons->addWidget(b);
        };
        button(dictionaryInsertButton, QStringLiteral("Új"), "SzotarInsertBtn");
        button(dictionaryEditButton, QStringLiteral("Módosít"), "SzotarEditBtn");
        button(dictionaryDeleteButton, QStringLiteral("Töröl"), "SzotarDelBtn");
        button(dictionaryOkButton, QStringLiteral("OK"), "SzotarOkBtn");
        button(dictionaryCancelButton, QStringLiteral("Mégsem"), "SzotarCancelBtn");
        // Hidden from the start, so the dictionary page never offers confirm or cancel.
        dictionaryOkButton->hide();
        dictionaryCancelButton->hide();
        l->addWidget(dictionaryTabs);
        l->addWidget(dictionaryList);
        l->addWidget(dictionaryEdit);
        l->addLayout(buttons);
    }
    // "Advanced DB"
    {
        QWidget *p = page(advancedDbPage, QStringLiteral("Advanced DB"), "TabAdvDb");
        auto *l = new QVBoxLayout(p);
        // loadFromGlobals shows this page only when AdvDB is set.
        advancedNoticeLabel = caption(p, QStringLiteral("This page for administrators only!"), "AdvNotice");
        advancedPasswordEdit = named(new QLineEdit(p), "adv_password");
        advancedPasswordEdit->setEchoMode(QLineEdit::Password);
        advancedStatementEdit = named(new QPlainTextEdit(p), "adv_memoin");
        advancedResultEdit = named(new QPlainTextEdit(p), "adv_memoout");
        advancedResultEdit->setReadOnly(true);
        advancedRunButton = named(new QPushButton(QStringLiteral("Tudom, mit csinálok!"), p), "Button2", "TButton");
        connect(advancedRunButton, &QPushButton::clicked, this, [this] { runAdministratorStatement(); });
        l->addWidget(advancedNoticeLabel);
        l->addWidget(advancedPasswordEdit);
        l->addWidget(advancedStatementEdit);
        l->addWidget(advancedRunButton);
        l->addWidget(advancedResultEdit);
    }

    okButton = named(new QPushButton(QStringLiteral("  OK"), this), "BitBtn1", "TBitBtn");
    // Enter triggers OK. OK validates first and may keep the dialog open; Cancel closes it at once
    // with the Cancel result.
    okButton->setDefault(true);
    cancelButton = named(new QPushButton(QStringLiteral("Mégsem"), this), "BitBtn2", "TBitBtn");
    connect(okButton, &QPushButton::clicked, this, [this] { acceptIfValid(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(DialogResult::Cancel); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
}

// Runs once from the constructor. It takes the current language, hides the three unused pages and
// sizes the tab bar without them.
void PreferencesDialog::showFirstTime()
{
    SelectedLanguage = LanguageIndex;
    languageButton->setIcon(languageFlag(SelectedLanguage));
    for (QWidget *unused : {ruvPage, dictionariesPage, typePage})
        showPage(pages, unused, false);
    fitTabBar();
    // On the first run only, Configured is set and an event is posted. Because it is posted, the
    // switch to the language page happens when the event loop delivers it, after any page choice
    // made before then.
    if (!Configured) {
        Configured = true;
        postAppEvent(this, AppEvent::LanguagePage);
    }
}

bool PreferencesDialog::event(QEvent *e)
{
    // Picks out the posted language event. Every other event goes to the base dialog.
    if (int(e->type()) == AppEvent::LanguagePage) {
        showLanguagePage();
        return true;
    }
    return SmallDialog::event(e);
}

// Widths are measured after elision is turned off, so each tab reports its full text width.
// Example: visible tabs totalling 700 px, margins 9 and 9, and a frame width of 2 give 700 + 18 +
// 4 + 4 = 726. On a 1920 px screen that fits, and the minimum width becomes 726.
void PreferencesDialog::fitTabBar()
{
    // Wide enough for every shown tab side by side: a scrolled bar hides
    // pages behind its arrows. Where the screen is narrower the tab texts are
    // shortened instead.
    pages->setElideMode(Qt::ElideNone);
    pages->setUsesScrollButtons(true);
    const QTabBar *bar = pages->tabBar();
    int tabs = 0;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i))
            tabs += bar->tabRect(i).width();
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    int wanted = tabs + m.left() + m.right() + 2 * pages->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    // Without a screen, the available width equals the wanted width, so the tabs count as fitting.
    const int available = screen() ? screen()->availableGeometry().width() : wanted;
    const bool fits = wanted <= available;
    if (!fits) {
        pages->setUsesScrollButtons(false);
        pages->setElideMode(Qt::ElideRight);
    }
    // Capped at the screen width. On a 1280 px screen with 1400 wanted, the minimum is 1280 and
    // the tab texts are elided.
    wanted = std::min(wanted, available);
    setMinimumWidth(wanted);
    // Only the width changes, and it never drops below what the layout itself needs.
    resize(std::max(wanted, minimumSizeHint().width()), height());
}

void PreferencesDialog::showLanguagePage()
{
    pages->setCurrentWidget(languagePage);
}

void PreferencesDialog::chooseLanguage(int index)
{
    // Indexes outside the language table are ignored, leaving both the choice and the flag
    // unchanged.
    if (index < 0 || index >= LanguageCount)
        return;
    SelectedLanguage = index;
    languageButton->setIcon(languageFlag(index));
}

int PreferencesDialog::panelColor(const QToolButton *panel)
{
    // A panel whose colour was never set reads as 0.
    return panel->property(kColorProperty).toInt();
}

void PreferencesDialog::setPanelColor(QToolButton *panel, int color)
{
    panel->setProperty(kColorProperty, color);
    // The style sheet only shows the colour. The value itself lives in the property.
    panel->setStyleSheet(QStringLiteral("background-color: %1").arg(qColorFromWin(color).name()));
}

int PreferencesDialog::listColor(const QComboBox *list)
{
    return list->currentData().toInt();
}

void PreferencesDialog::setListColor(QComboBox *list, int color)
{
    // Looks up the entry by its integer data, not by its text.
    int index = list->findData(color);
    if (index < 0) {
        // A colour outside the standard ones is kept as an entry of its own.
        QPixmap swatch(12, 12);
        swatch.fill(qColorFromWin(color));
        // The entry text is a dollar sign and eight uppercase hex digits, so 0x123456 shows as
        // "$00123456". The entry stays in the list, and a later call with the same colour finds
        // it.
        list->addItem(QIcon(swatch), QStringLiteral("$%1").arg(unsigned(color), 8, 16, QLatin1Char('0')).toUpper(),
                      color);
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}

void PreferencesDialog::chooseColor(QToolButton *panel)
{
    // No value means no choice was made: the seam returned nothing or the colour dialog was
    // cancelled. In that case the panel keeps its colour.
    std::optional<int> chosen;
    if (m_seams.chooseColor) {
        chosen = m_seams.chooseColor(panelColor(panel));
    } else {
        // The dialog starts at the panel's current colour. A valid choice is converted back to the
        // integer form.
        const QColor c = QColorDialog::getColor(qColorFromWin(panelColor(panel)), this);
        if (c.isValid())
            chosen = winColorFromRgb(c.red(), c.green(), c.blue());
    }
    if (chosen)
        setPanelColor(panel, *chosen);
}

void PreferencesDialog::widenPrintLine()
{
    // The line grows by one pixel up to 4, and narrowPrintLine shrinks it by one pixel down to 1.
    printLineSample->setFixedHeight(std::min(4, printLineSample->height() + 1));
}

void PreferencesDialog::narrowPrintLine()
{
    printLineSample->setFixedHeight(std::max(1, printLineSample->height() - 1));
}

void PreferencesDialog::updateRecorderSearchEnabling()
{
    // Searching needs both Bluetooth and automatic choice. The list is usable whenever it holds
    // entries, even in manual mode.
    preferredRecorderButton->setEnabled(bluetoothButton->isChecked() && bluetoothWin8Button->isChecked());
    preferredRecorderCombo->setEnabled(preferredRecorderCombo->count() > 0);
}

void PreferencesDialog::linkModeToggled()
{
    updateRecorderSearchEnabling();
}

void PreferencesDialog::showTypeSwitchHint()
{
    // The tooltip text comes from MessageTable and follows the checked state.
    typeSwitch->setToolTip(typeSwitch->isChecked() ? MessageTable[MessageId::Home] : MessageTable[MessageId::Lab]);
}

void PreferencesDialog::updateErgometerIdEnabling()
{
    const int kind = ergometerCombo->currentIndex();
    ergometerIdEdit->setEnabled(kind == ErgoLode || kind == ErgoLode38K4);
}

void PreferencesDialog::loadFromGlobals(int gdtAnswerMode)
{
    // Every load opens on the colours page, then shows the administrator page only when AdvDB is
    // set, and re-fits the tab bar.
    pages->setCurrentWidget(colorsPage);
    showPage(pages, advancedDbPage, AdvDB);
    fitTabBar();
    m_printers = m_seams.printerNames ? m_seams.printerNames() : QPrinterInfo::availablePrinterNames();
    printerCombo->clear();
    printerCombo->addItems(m_printers);
    // A stored index beyond the current printers leaves nothing selected, and printerListName then
    // returns an empty string.
    printerCombo->setCurrentIndex(PrinterIndex < printerCombo->count() ? PrinterIndex : -1);
    setPanelColor(backgroundPanel, BgColor);
    setPanelColor(scalePanel, ScaleColor);
    setPanelColor(curvePanel, DrawColor);
    setPanelColor(referencePanel, RefColor);
    setPanelColor(textPanel, TextColor);
    gridStyleCombo->setCurrentIndex(ScaleDotted ? 0 : 1);
    grid1mmCheck->setChecked(Dot1mm);
    grid5mmCheck->setChecked(Ln5mm);
    setListColor(printBackgroundCombo, POBgColor);
    setListColor(printScaleCombo, POScaleColor);
    setListColor(printCurveCombo, PODrawColor);
    setListColor(printTextCombo, POTextColor);
    setListColor(printReferenceCombo, PORefColor);
    (PrintLandscape ? landscapeButton : portraitButton)->setChecked(true);
    // A stored width outside 1 to 4 is clamped, so a saved value of 7 shows and saves back as 4.
    printLineSample->setFixedHeight(std::clamp(LineWidth, 1, 4));
    setListColor(pdfBackgroundCombo, PDFBgColor);
    setListColor(pdfScaleCombo, PDFScaleColor);
    setListColor(pdfCurveCombo, PDFDrawColor);
    setListColor(pdfTextCombo, PDFTextColor);
    setListColor(pdfReferenceCombo, PDFRefColor);
    doctorNameEdit->setText(DoctorName);
    doctorAddressEdit->setText(DoctorAddress);
    const QString dateCode = QString(DateFormatCode);
    // EN maps to index 1 and DE to 2. Any other code, including an empty one, maps to 0.
    dateFormatCombo->setCurrentIndex(dateCode == QLatin1String("EN") ? 1 : dateCode == QLatin1String("DE") ? 2 : 0);
    typeSwitch->setChecked(TypeSwitch == 1);
    showTypeSwitchHint();
    autoPowerOffCheck->setChecked(AutoPowerOff);
    showSeverityCheck->setChecked(ShowSeverity);
    paperSpeedCombo->setCurrentIndex(std::clamp(PaperSpeed - 1, 0, 1));
    twoPagePrintCheck->setChecked(Joker2Page);
    printDiagnosisCheck->setChecked(ShowDiagnoses);
    softwareUpdateCheck->setChecked(UpdateEnabled);
    storeRawOnAnalysisCheck->setChecked(Joker);
    // A KidLen with no matching button leaves every length unchecked. storeToGlobals then keeps
    // KidLen and RecordLength unchanged.
    if (QAbstractButton *b = measurementLengthButtons->button(KidLen))
        b->setChecked(true);
    endSignalCheck->setChecked(Gong);
    gdtFolderEdit->setText(GDTDir);
    gdtShortNameEdit->setText(GDTName);
    gdtDiagnosisCheck->setChecked(GDT_Diag);
    gdtParametersCheck->setChecked(GDT_Param);
    gdtOpinionCheck->setChecked(GDT_Opinion);
    const std::array<QRadioButton *, 4> gdt{gdtAlwaysButton, gdtAskButton, gdtOnlyNewButton, gdtNeverButton};
    // A mode outside 0 to 3 checks nothing, and chosenGdtAnswerMode then reports 0.
    if (gdtAnswerMode >= 0 && gdtAnswerMode < 4)
        gdt[size_t(gdtAnswerMode)]->setChecked(true);
    emailEdit->setText(DoctorEmail);
    ergometerCombo->setCurrentIndex(std::clamp(ErgoType, 0, ergometerCombo->count() - 1));
    updateErgometerIdEnabling();
    // ErgoPort is clamped to the eight entries, so 0 selects port 1 and 12 selects port 8.
    ergometerPortCombo->setCurrentIndex(std::clamp(ErgoPort - 1, 0, 7));
    // The device list is filled after the port is set. The device's text change then hides or
    // shows the port row.
    fillErgoDevices();
    ergometerIdEdit->setValue(float(ErgoId));
    serverCheck->setChecked(ServerMode);
    serverUrlEdit->setText(ServerURL);
    serverUrl2Edit->setText(ServerURL2);
    serverHospitalEdit->setText(ServerHospital);
    serverWardEdit->setText(ServerDepartment);
    serverDoctorEdit->setText(ServerDoctor);
    if (withoutTypeSwitch(m_context.deviceType))
        pages->setTabVisible(pages->indexOf(typePage), false);
    // Infra is checked first so that exactly one link button ends up checked when UseBluetooth is
    // false.
    infraredButton->setChecked(true);
    if (UseBluetooth)
        bluetoothButton->setChecked(true);
    // Manual choice is the default. In automatic mode the list holds only the stored recorder
    // until a search runs.
    bluetoothXpButton->setChecked(true);
    if (BTMode == 1) {
        bluetoothWin8Button->setChecked(true);
        if (!PreferredVistu.isEmpty()) {
            preferredRecorderCombo->clear();
            preferredRecorderCombo->addItem(PreferredVistu);
            preferredRecorderCombo->setCurrentIndex(0);
        }
    }
    bluetoothAutoSearchCheck->setChecked(BTAutoSearch);
    newFirmwareCheck->setChecked(NewFW);
    // A port from the context that is not present is put first so it can still be selected. An
    // empty port leaves no selection.
    if (!m_context.irPort.isEmpty() && irPortCombo->findText(m_context.irPort) < 0)
        irPortCombo->insertItem(0, m_context.irPort);
    irPortCombo->setCurrentIndex(m_context.irPort.isEmpty() ? -1 : irPortCombo->findText(m_context.irPort));
    patientListRefreshEdit->setValue(float(RPatInt));
    updateRecorderSearchEnabling();
    // The phrases file path is remembered here, and the editor shows the phrases read for the
    // current language, one per line.
    m_phrasesFile = commentPhrasesFile(languageFileName(LanguageIndex), settingsFilePath());
    phrasesEdit->setPlainText(
        readCommentPhrases(languageFileName(LanguageIndex), settingsFilePath()).join(QLatin1Char('\n')));
}

// Writes the controls back into the globals. The printer choice, language, date format, type
// switch, IR port, GDT answer mode and phrases are not written here; they are read through their
// own getters.
void PreferencesDialog::storeToGlobals()
{
    BgColor = panelColor(backgroundPanel);
    ScaleColor = panelColor(scalePanel);
    DrawColor = panelColor(curvePanel);
    RefColor = panelColor(referencePanel);
    TextColor = panelColor(textPanel);
    ScaleDotted = gridStyleCombo->currentIndex() == 0;   // the dotted line is the first entry
    Dot1mm = grid1mmCheck->isChecked();
    Ln5mm = grid5mmCheck->isChecked();
    POBgColor = listColor(printBackgroundCombo);
    POScaleColor = listColor(printScaleCombo);
    PODrawColor = listColor(printCurveCombo);
    POTextColor = listColor(printTextCombo);
    PORefColor = listColor(printReferenceCombo);
    PrintLandscape = landscapeButton->isChecked();
    LineWidth = printLineSample->height();
    PDFBgColor = listColor(pdfBackgroundCombo);
    PDFScaleColor = listColor(pdfScaleCombo);
    PDFDrawColor = listColor(pdfCurveCombo);
    PDFTextColor = listColor(pdfTextCombo);
    PDFRefColor = listColor(pdfReferenceCombo);
    DoctorName = doctorNameEdit->text();
    DoctorAddress = doctorAddressEdit->text();
    AutoPowerOff = autoPowerOffCheck->isChecked();
    ShowSeverity = showSeverityCheck->isChecked();
    PaperSpeed = paperSpeedCombo->currentIndex() + 1;
    Joker2Page = twoPagePrintCheck->isChecked();
    ShowDiagnoses = printDiagnosisCheck->isChecked();
    UpdateEnabled = softwareUpdateCheck->isChecked();
    Joker = storeRawOnAnalysisCheck->isChecked();
    Gong = endSignalCheck->isChecked();
    GDTDir = gdtFolderEdit->text();
    GDTName = gdtShortNameEdit->text();
    GDT_Diag = gdtDiagnosisCheck->isChecked();
    GDT_Param = gdtParametersCheck->isChecked();
    GDT_Opinion = gdtOpinionCheck->isChecked();
    DoctorEmail = emailEdit->text();
    ServerMode = serverCheck->isChecked();
    ServerURL = serverUrlEdit->text();
    ServerURL2 = serverUrl2Edit->text();
    ServerHospital = serverHospitalEdit->text();
    ServerDepartment = serverWardEdit->text();
    ServerDoctor = serverDoctorEdit->text();
    // The value is truncated, so 12.9 stores as 12.
    RPatInt = int(std::trunc(patientListRefreshEdit->value()));
    // Only a checked length in 0 to 3 changes KidLen and RecordLength.
    if (const int k = measurementLengthButtons->checkedId(); k >= 0 && k <= 3) {
        KidLen = k;
        RecordLength = RecordLengthByKidLen[size_t(k)];
    }
    ErgoType = ergometerCombo->currentIndex();
    ErgoPort = ergometerPortCombo->currentIndex() + 1;
    // The value is rounded rather than truncated, so 41.6 stores as 42.
    ErgoId = int(std::nearbyint(ergometerIdEdit->value()));
    NewFW = newFirmwareCheck->isChecked();
    UseBluetooth = bluetoothButton->isChecked();
    BTAutoSearch = bluetoothAutoSearchCheck->isChecked();
    BTMode = bluetoothWin8Button->isChecked() ? 1 : 0;
    // In manual mode the stored recorder is kept. In automatic mode the current text replaces it,
    // so an empty selection clears a stored name.
    if (BTMode == 1 && (!PreferredVistu.isEmpty() || !preferredRecorderCombo->currentText().isEmpty()))
        PreferredVistu = preferredRecorderCombo->currentText();
}

QString PreferencesDialog::irPortChoice() const
{
    // Trimmed because the list is editable and the user may type surrounding spaces.
    return irPortCombo->currentText().trimmed();
}

int PreferencesDialog::chosenGdtAnswerMode() const
{
    const std::array<QRadioButton *, 4> gdt{gdtAlwaysButton, gdtAskButton, gdtOnlyNewButton, gdtNeverButton};
    for (size_t i = 0; i < gdt.size(); ++i)
        if (gdt[i]->isChecked())
            return int(i);
    // With no button checked, the mode reported is 0, the same as Always.
    return 0;
}

int PreferencesDialog::printerListIndex() const
{
    return printerCombo->currentIndex();
}

QString PreferencesDialog::printerListName() const
{
    // For no selection (-1) the list lookup returns an empty string.
    return m_printers.value(printerCombo->currentIndex());
}

QStringList PreferencesDialog::phrases() const
{
    const QString text = phrasesEdit->toPlainText();
    // An empty editor gives no phrases rather than a single empty one.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

bool PreferencesDialog::typeSwitchDownChosen() const
{
    return typeSwitch->isChecked();
}

void PreferencesDialog::acceptIfValid()
{
    // Checks the GDT folder and short name, the server flag and the URL. A non-empty error is
    // shown and the dialog stays open.
    const QString error = preferencesError({gdtFolderEdit->text(), gdtShortNameEdit->text(), serverCheck->isChecked(),
                                            serverUrlEdit->text()});
    if (!error.isEmpty()) {
        showMessageDlg(error, DialogType::Error, DialogButton::Ok);
        return;
    }
    done(DialogResult::Ok);
}

void PreferencesDialog::updateComPortRow()
{
    // The port combo sits directly on the ergometer page, whose layout is that page's form. Its
    // row is shown only while no device is chosen.
    if (auto *form = qobject_cast<QFormLayout *>(ergometerPortCombo->parentWidget()->layout()))
        form->setRowVisible(ergometerPortCombo, chosenErgoDevice().isEmpty());
}

void PreferencesDialog::fillErgoDevices()
{
    QStringList devices;
    if (m_seams.serialDevices) {
        devices = m_seams.serialDevices();
    } else {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            devices << info.systemLocation();
    }
    // Sorted first, then the stored device is put in front if missing, and an empty entry goes
    // before everything.
    devices.sort();
    if (!m_context.ergoDevice.isEmpty() && !devices.contains(m_context.ergoDevice))
        devices.prepend(m_context.ergoDevice);
    devices.prepend(QString());
    ergometerDeviceCombo->clear();
    ergometerDeviceCombo->addItems(devices);
    // Example: ports ttyS1 and ttyS0 with stored /dev/ttyUSB0 give "", /dev/ttyUSB0, /dev/ttyS0,
    // /dev/ttyS1, with index 1 selected. An empty stored device selects the leading empty entry.
    ergometerDeviceCombo->setCurrentIndex(int(devices.indexOf(m_context.ergoDevice)));
}

QString PreferencesDialog::chosenErgoDevice() const
{
    return ergometerDeviceCombo->currentText().trimmed();
}

void PreferencesDialog::testErgometer()
{
    // Tests with the type, port number and rounded ID as they stand in the dialog, not as stored.
    // Results other than Success and Failure show no message.
    const ErgoTestResult r = m_probe->test(ergometerCombo->currentIndex(), ergometerPortCombo->currentIndex() + 1,
                                           int(std::nearbyint(ergometerIdEdit->value())), m_context.outputModule);
    if (r.kind == ErgoTestResult::Success)
        showMessageDlg(r.text, DialogType::Information, DialogButton::Ok);
    else if (r.kind == ErgoTestResult::Failure)
        showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
}

void PreferencesDialog::scanForErgometer()
{
    // The log appears and is emptied at each scan, so it shows only the latest scan.
    scanLog->show();
    scanLog->clear();
    const int kind = ergometerCombo->currentIndex();
    const ErgoScanResult r = m_probe->scan(kind);
    if (!r.found)
        return;
    // A found port is 1-based, matching the combo's numbering. Only the LODE kinds also take the
    // found address as their ID.
    ergometerPortCombo->setCurrentIndex(r.port - 1);
    if (kind == ErgoLode || kind == ErgoLode38K4)
        ergometerIdEdit->setValue(float(r.address));
}

void PreferencesDialog::searchRecorders()
{
    // The button stays disabled and the wait cursor shows until the search ends.
    // updateRecorderSearchEnabling then enables the button again.
    preferredRecorderButton->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    preferredRecorderCombo->clear();
    preferredRecorderCombo->setEnabled(true);
    // The leading empty entry lets the user choose no recorder.
    preferredRecorderCombo->addItem(QString());
    BluetoothApi *bt = m_context.bluetooth;
    // The inquiry runs only when the API loads and a radio is found. Otherwise the list holds just
    // the empty entry and any stored name.
    if (bt && bt->loadBluetoothApi() && bt->findBluetoothRadio()) {
        for (const BtDeviceInfo &d : bt->inquiry())
            if (d.name.startsWith(QLatin1String("Vistu")))
                preferredRecorderCombo->addItem(d.name);
    }
    // A stored recorder not found by the search is still added and selected, so accepting does not
    // lose it.
    if (!PreferredVistu.isEmpty()) {
        int index = preferredRecorderCombo->findText(PreferredVistu);
        if (index < 0) {
            preferredRecorderCombo->addItem(PreferredVistu);
            index = preferredRecorderCombo->count() - 1;
        }
        preferredRecorderCombo->setCurrentIndex(index);
    }
    QApplication::restoreOverrideCursor();
    updateRecorderSearchEnabling();
}

void PreferencesDialog::runAdministratorStatement()
{
    // A wrong code clears the password and disables the run button for lockoutMs. The timer is
    // tied to the dialog, so its callback does not run once the dialog is gone.
    if (!advancedCodeMatches(AdvDBCode, advancedPasswordEdit->text())) {
        showMessageDlg(QStringLiteral("You are not advanced user, WAIT 30sec..."), DialogType::Error, DialogButton::Ok);
        advancedPasswordEdit->clear();
        // Only this button waits: the program goes on handling its messages.
        advancedRunButton->setEnabled(false);
        setCursor(Qt::WaitCursor);
        QTimer::singleShot(m_seams.lockoutMs, this, [this] {
            advancedRunButton->setEnabled(true);
            unsetCursor();
        });
        return;
    }
    // Without an open database, a correct code does nothing.
    if (!appDatabase)
        return;
    const QString sql = advancedStatementEdit->toPlainText().trimmed();
    try {
        // Anything not starting with "select", compared without case after trimming, runs and is
        // committed inside a WriteScope. The password is then cleared, so the next statement needs
        // it again.
        if (!sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
            WriteScope w(*appDatabase);
            w.execSql(sql);
            w.commit();
            advancedPasswordEdit->clear();
            showMessageDlg(QStringLiteral("Done"), DialogType::Information, DialogButton::Ok);
            return;
        }
        // Reads rows while the query stands on a valid record. Each value is preceded by a comma,
        // so a row (1, x) is shown as ",1,x", and results are appended below earlier ones.
        for (QSqlQuery q = appDatabase->openSql(sql); q.isValid(); q.next()) {
            QString line;
            for (int i = 0; i < q.record().count(); ++i)
                line += QLatin1Char(',') + q.value(i).toString();
            advancedResultEdit->appendPlainText(line);
        }
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("administrator statement failed: %1").arg(e.message()));
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    }
}

} // namespace sirmon
