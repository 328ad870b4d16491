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
#include "core/windowmessages.h"
#include "core/writescope.h"
#include "forms/ui/named.h"
#include "mainwin/commentphrases.h"
#include "mainwin/preferences.h"
#include "mainwin/ui/languageflags.h"
#include "recorder/bluetoothapi.h"
#include "stress/ui/qtergoport.h"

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

int SelectedLanguage = 0;

namespace {

constexpr const char *kColorProperty = "winColor";

// The standard colours of a colour list, Win32 integers, with their names.
struct NamedColor
{
    int color;
    const char *name;
};
constexpr NamedColor StandardColors[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"},  {0x800080, "clPurple"}, {0x808000, "clTeal"},  {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"},   {0x00FF00, "clLime"},  {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},  {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
};

// Device types whose recorder has no type switch.
bool withoutTypeSwitch(int deviceType)
{
    return deviceType == 2 || deviceType == 4 || deviceType == 5 || deviceType == 7;
}

// A hidden page is out of reach: Ctrl+Tab steps over disabled pages only.
void showPage(QTabWidget *pages, QWidget *page, bool shown)
{
    const int index = pages->indexOf(page);
    pages->setTabVisible(index, shown);
    pages->setTabEnabled(index, shown);
}

QLabel *caption(QWidget *parent, const QString &text, const char *name)
{
    return named(new QLabel(text, parent), name, "TLabel");
}

// The printer's and the PDF's lists in the order background, scale, curve,
// text, reference, captioned as the screen's panels are.
void addColorRows(QFormLayout *form, std::initializer_list<QComboBox *> lists)
{
    static const char *const captions[] = {"Háttér", "Skála", "Görbe", "Szöveg", "Referencia"};
    int i = 0;
    for (QComboBox *c : lists)
        form->addRow(QString::fromUtf8(captions[i++]), c);
}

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

PreferencesDialog::PreferencesDialog(const PreferencesSeams &seams, PreferencesContext context, QWidget *parent)
    : SmallDialog(parent), m_seams(seams), m_context(std::move(context))
{
    setObjectName(QStringLiteral("PreferencesDlg"));
    setWindowTitle(QStringLiteral("Alapbeállítások"));
    buildPages();

    ErgoComPort = new QSerialPort(this);
    ErgoComPort->setObjectName(QStringLiteral("ErgoComPort"));
    m_port = std::make_unique<QtErgoPort>(ErgoComPort);
    m_probe = std::make_unique<ErgoProbe>(*m_port);
    m_probe->times = m_seams.probeTimes;
    m_probe->portName = [this](int n) { return ergoPortName(n); };
    m_probe->log = [this](const QString &line) { Memo1->appendPlainText(line); };

    FormCreate();
}

PreferencesDialog::~PreferencesDialog()
{
    // The probe lets go of the port before the port goes.
    m_probe.reset();
    m_port.reset();
}

QString PreferencesDialog::ergoPortName(int n) const
{
    if (m_seams.ergoPortName)
        return m_seams.ergoPortName(n);
    // The device chosen stands for the chosen port number.
    if (n == cb_ergocomport->currentIndex() + 1 && !ErgoDevice().isEmpty())
        return ErgoDevice();
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
}

void PreferencesDialog::buildPages()
{
    resize(560, 440);
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    auto page = [this](QWidget *&tab, const QString &text, const char *name) {
        tab = named(new QWidget(PageControl1), name, "TTabSheet");
        PageControl1->addTab(tab, text);
        return tab;
    };

    // "Szinek"
    {
        QWidget *p = page(TabSzinek, QStringLiteral("Szinek"), "TabSzinek");
        auto *draw = named(new QGroupBox(QStringLiteral("Rajzolás"), p), "GroupRajzolas", "TGroupBox");
        auto *drawForm = new QFormLayout(draw);
        auto panel = [&](QToolButton *&b, const char *name, const QString &text) {
            b = named(new QToolButton(draw), name);
            b->setAutoRaise(false);
            b->setFixedSize(40, 18);
            setPanelColor(b, 0);
            connect(b, &QToolButton::clicked, this, [this, b] { cc_bgClick(b); });
            drawForm->addRow(text, b);
        };
        panel(cc_bg, "cc_bg", QStringLiteral("Háttér"));
        panel(cc_scale, "cc_scale", QStringLiteral("Skála"));
        panel(cc_draw, "cc_draw", QStringLiteral("Görbe"));
        panel(cc_ref, "cc_ref", QStringLiteral("Referencia"));
        panel(cc_text, "cc_text", QStringLiteral("Szöveg"));
        c_dotted = named(new QComboBox(draw), "c_dotted");
        c_dotted->addItems({QStringLiteral("........................"), QStringLiteral("____________")});
        drawForm->addRow(c_dotted);
        cb_1mm = named(new QCheckBox(QStringLiteral("1mm"), draw), "cb_1mm", "TCheckBox");
        cb_5mm = named(new QCheckBox(QStringLiteral("5mm"), draw), "cb_5mm", "TCheckBox");
        drawForm->addRow(cb_1mm, cb_5mm);

        auto *printer = named(new QGroupBox(QStringLiteral("Printer"), p), "GroupPrinter", "TGroupBox");
        auto *printerForm = new QFormLayout(printer);
        cc_po_bg = colorList(printer, "cc_po_bg");
        cc_po_scale = colorList(printer, "cc_po_scale");
        cc_po_draw = colorList(printer, "cc_po_draw");
        cc_po_text = colorList(printer, "cc_po_text");
        cc_po_ref = colorList(printer, "cc_po_ref");
        addColorRows(printerForm, {cc_po_bg, cc_po_scale, cc_po_draw, cc_po_text, cc_po_ref});
        rb_print_portrait = named(new QRadioButton(QStringLiteral("Álló"), printer), "rb_print_portrait", "TRadioButton");
        rb_print_landscape = named(new QRadioButton(QStringLiteral("Fekvő"), printer), "rb_print_landscape",
                                   "TRadioButton");
        printerForm->addRow(rb_print_portrait, rb_print_landscape);
        Shape1 = named(new QFrame(printer), "Shape1");
        Shape1->setFrameShape(QFrame::NoFrame);
        Shape1->setAutoFillBackground(true);
        Shape1->setStyleSheet(QStringLiteral("background: black"));
        Shape1->setFixedSize(60, 1);
        RxSpinButton1Top = named(new QToolButton(printer), "RxSpinButton1Top");
        RxSpinButton1Top->setArrowType(Qt::UpArrow);
        RxSpinButton1Bottom = named(new QToolButton(printer), "RxSpinButton1Bottom");
        RxSpinButton1Bottom->setArrowType(Qt::DownArrow);
        connect(RxSpinButton1Top, &QToolButton::clicked, this, [this] { RxSpinButton1TopClick(); });
        connect(RxSpinButton1Bottom, &QToolButton::clicked, this, [this] { RxSpinButton1BottomClick(); });
        auto *width = new QHBoxLayout;
        width->addWidget(Shape1);
        width->addWidget(RxSpinButton1Top);
        width->addWidget(RxSpinButton1Bottom);
        printerForm->addRow(width);

        auto *pdf = named(new QGroupBox(QStringLiteral("PDF"), p), "GroupPdf", "TGroupBox");
        auto *pdfForm = new QFormLayout(pdf);
        cc_PDF_bg = colorList(pdf, "cc_PDF_bg");
        cc_PDF_scale = colorList(pdf, "cc_PDF_scale");
        cc_pdf_draw = colorList(pdf, "cc_pdf_draw");
        cc_pdf_text = colorList(pdf, "cc_pdf_text");
        cc_pdf_ref = colorList(pdf, "cc_pdf_ref");
        addColorRows(pdfForm, {cc_PDF_bg, cc_PDF_scale, cc_pdf_draw, cc_pdf_text, cc_pdf_ref});

        auto *l = new QHBoxLayout(p);
        l->addWidget(draw);
        l->addWidget(printer);
        l->addWidget(pdf);
    }
    // "Orvos adatai"
    {
        QWidget *p = page(TabOrvos, QStringLiteral("Orvos adatai"), "TabOrvos");
        auto *f = new QFormLayout(p);
        E_Orvosnev = named(new QLineEdit(p), "E_Orvosnev");
        E_Orvoscim = named(new QLineEdit(p), "E_Orvoscim");
        f->addRow(caption(p, QStringLiteral("Orvos neve:"), "LabelOrvosnev"), E_Orvosnev);
        f->addRow(caption(p, QStringLiteral("Címe:"), "LabelOrvoscim"), E_Orvoscim);
    }
    // "Nyelv"
    {
        QWidget *p = page(TabNyelv, QStringLiteral("Nyelv"), "TabNyelv");
        auto *f = new QFormLayout(p);
        nyelvbtn = named(new QToolButton(p), "nyelvbtn", "TSpeedButton");
        nyelvbtn->setPopupMode(QToolButton::InstantPopup);
        nyelvbtn->setIconSize(QSize(16, 11));
        PU_nyelv = MakeLanguageMenu(this, [this](int index) { English1Click(index); });
        nyelvbtn->setMenu(PU_nyelv);
        cb_dateformat = named(new QComboBox(p), "cb_dateformat");
        cb_dateformat->addItems({QStringLiteral("HU (yyyy-mm-dd)"), QStringLiteral("EN (dd-mm-yyyy)"),
                                 QStringLiteral("DE (dd.mm.yyyy)")});
        f->addRow(caption(p, QStringLiteral("Nyelv"), "LabelNyelv"), nyelvbtn);
        f->addRow(caption(p, QStringLiteral("Dátum formátum"), "LabelDatum"), cb_dateformat);
    }
    // "Típus"
    {
        QWidget *p = page(TabTipus, QStringLiteral("Típus"), "TabTipus");
        auto *l = new QVBoxLayout(p);
        VistuTipusSw = named(new QToolButton(p), "VistuTipusSw", "TSpeedButton");
        VistuTipusSw->setCheckable(true);
        connect(VistuTipusSw, &QToolButton::clicked, this, [this] { VistuTipusSwClick(); });
        l->addWidget(VistuTipusSw);
        l->addStretch();
    }
    // "Általános"
    {
        QWidget *p = page(TabAltalanos, QStringLiteral("Általános"), "TabAltalanos");
        auto *l = new QVBoxLayout(p);
        auto check = [&](QCheckBox *&c, const QString &text, const char *name) {
            c = named(new QCheckBox(text, p), name, "TCheckBox");
            l->addWidget(c);
        };
        check(cb_AutoPoweroff, QStringLiteral("Vistu kikapcsol PC-s tárolás után"), "cb_AutoPoweroff");
        check(cb_suly_megjelenit, QStringLiteral("Dg. / változás súlyosság"), "cb_suly_megjelenit");
        elteritescombo = named(new QComboBox(p), "elteritescombo");
        elteritescombo->addItems({QStringLiteral("50mm/sec"), QStringLiteral("25mm/sec")});
        l->addWidget(elteritescombo);
        check(cb_joker_print2page, QStringLiteral("2 lapos printout"), "cb_joker_print2page");
        check(cb_diagkiiras, QStringLiteral("Diagnózis kiiírása"), "cb_diagkiiras");
        check(cb_swupdate, QStringLiteral("Software-update"), "cb_swupdate");
        check(cb_joker, QStringLiteral("Nyers EKG automatikus tárolása analíziskor"), "cb_joker");
        rg_kidlen = named(new QGroupBox(QStringLiteral("Mérés hossza"), p), "rg_kidlen", "TRadioGroup");
        rg_kidlenButtons = new QButtonGroup(rg_kidlen);
        auto *rl = new QHBoxLayout(rg_kidlen);
        const QStringList lengths = {QStringLiteral("16sec "), QStringLiteral("1 min"), QStringLiteral("2 min"),
                                     QStringLiteral("3 min")};
        for (int i = 0; i < lengths.size(); ++i) {
            auto *b = new QRadioButton(lengths[i], rg_kidlen);
            b->setObjectName(QStringLiteral("rg_kidlen%1").arg(i));
            rg_kidlenButtons->addButton(b, i);
            rl->addWidget(b);
        }
        l->addWidget(rg_kidlen);
        check(cb_gong, QStringLiteral("Mérés végén hangjelzés"), "cb_gong");
        l->addStretch();
    }
    // "GDT"
    {
        QWidget *p = page(TabGdt, QStringLiteral("GDT"), "TabGdt");
        auto *f = new QFormLayout(p);
        GDT_DirEdit = named(new QLineEdit(p), "GDT_DirEdit");
        GDT_shortname = named(new QLineEdit(p), "GDT_shortname");
        f->addRow(caption(p, QStringLiteral("GDT kommunikációs könyvtár"), "LabelGdtDir"), GDT_DirEdit);
        f->addRow(caption(p, QStringLiteral("GDT egyedi rövid név"), "LabelGdtName"), GDT_shortname);
        CB_GDT_DIAG = named(new QCheckBox(QStringLiteral("Diagnózis"), p), "CB_GDT_DIAG", "TCheckBox");
        CB_GDT_PARAM = named(new QCheckBox(QStringLiteral("Paraméterek"), p), "CB_GDT_PARAM", "TCheckBox");
        CB_GDT_OPINION = named(new QCheckBox(QStringLiteral("Vélemény"), p), "CB_GDT_OPINION", "TCheckBox");
        f->addRow(CB_GDT_DIAG);
        f->addRow(CB_GDT_PARAM);
        f->addRow(CB_GDT_OPINION);
        auto *answer = named(new QGroupBox(QStringLiteral("GDT file írása"), p), "GroupGdtAnswer", "TGroupBox");
        auto *al = new QVBoxLayout(answer);
        RB_GDT_ALWAYS = named(new QRadioButton(QStringLiteral("Mindig"), answer), "RB_GDT_ALWAYS", "TRadioButton");
        RB_GDT_ASK = named(new QRadioButton(QStringLiteral("Kérdez"), answer), "RB_GDT_ASK", "TRadioButton");
        RB_ONLY_NEW = named(new QRadioButton(QStringLiteral("Csak új mérésnél"), answer), "RB_ONLY_NEW", "TRadioButton");
        RB_GDT_NEVER = named(new QRadioButton(QStringLiteral("Soha"), answer), "RB_GDT_NEVER", "TRadioButton");
        for (QRadioButton *b : {RB_GDT_ALWAYS, RB_GDT_ASK, RB_ONLY_NEW, RB_GDT_NEVER})
            al->addWidget(b);
        f->addRow(answer);
    }
    // "Nyomtató"
    {
        QWidget *p = page(TabNyomtato, QStringLiteral("Nyomtató"), "TabNyomtato");
        auto *l = new QVBoxLayout(p);
        CB_printer = named(new QComboBox(p), "CB_printer");
        l->addWidget(CB_printer);
        l->addStretch();
    }
    // "E-Mail"
    {
        QWidget *p = page(TabEmail, QStringLiteral("E-Mail"), "TabEmail");
        auto *f = new QFormLayout(p);
        e_email = named(new QLineEdit(p), "e_email");
        f->addRow(caption(p, QStringLiteral("E-mail küldési cím"), "LabelEmail"), e_email);
    }
    // "Ergometria"
    {
        QWidget *p = page(TabErgo, QStringLiteral("Ergometria"), "TabErgo");
        auto *f = new QFormLayout(p);
        cb_ergometer = named(new QComboBox(p), "cb_ergometer");
        cb_ergometer->addItems({QStringLiteral("LODE"), QStringLiteral("LODE 38K4"), QStringLiteral("Ergoline P1"),
                                QStringLiteral("Ergoline P4"), QStringLiteral("Ergoline P10"), QStringLiteral("X1")});
        connect(cb_ergometer, &QComboBox::currentIndexChanged, this, [this] { cb_ergometerChange(); });
        cb_ergocomport = named(new QComboBox(p), "cb_ergocomport");
        for (int n = 1; n <= 8; ++n)
            cb_ergocomport->addItem(QString::number(n));
        e_ergoid = named(new FloatSpinEdit(p), "e_ergoid");
        e_ergoid->setMinValue(1);
        e_ergoid->setMaxValue(99);
        e_ergoid->setPrecision(0);
        e_ergoid->setIncrement(1);
        e_ergoid->setEditorEnabled(false);
        Test = named(new QPushButton(QStringLiteral("Teszt"), p), "Test", "TButton");
        Button1 = named(new QPushButton(QStringLiteral("Joker"), p), "Button1", "TButton");
        connect(Test, &QPushButton::clicked, this, [this] { TestClick(); });
        connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
        Memo1 = named(new QPlainTextEdit(p), "Memo1");
        Memo1->setReadOnly(true);
        Memo1->hide();
        // The serial device beside the type: where the COM port numbers of
        // another system mean nothing, the device is what the user knows.
        cb_ergodevice = named(new QComboBox(p), "cb_ergodevice");
        cb_ergodevice->setEditable(true);
        cb_ergodevice->setInsertPolicy(QComboBox::NoInsert);
        cb_ergodevice->setMinimumContentsLength(14);
        cb_ergodevice->setToolTip(QStringLiteral("Soros eszköz (üres: a COM port száma szerint)"));
        auto *typeRow = new QHBoxLayout;
        typeRow->addWidget(cb_ergometer);
        typeRow->addWidget(caption(p, QStringLiteral("Eszköz"), "LabelErgoDevice"));
        typeRow->addWidget(cb_ergodevice, 1);
        f->addRow(caption(p, QStringLiteral("Ergométer"), "LabelErgometer"), typeRow);
        f->addRow(caption(p, QStringLiteral("COM port"), "LabelComPort"), cb_ergocomport);
        f->addRow(caption(p, QStringLiteral("Device ID"), "LabelErgoId"), e_ergoid);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(Test);
        buttons->addWidget(Button1);
        f->addRow(buttons);
        f->addRow(Memo1);
    }
    // "Szerver"
    {
        QWidget *p = page(TabSzerver, QStringLiteral("Szerver"), "TabSzerver");
        auto *f = new QFormLayout(p);
        cb_Szerver = named(new QCheckBox(QStringLiteral("Szerver mérés engedélyezése"), p), "cb_Szerver", "TCheckBox");
        f->addRow(cb_Szerver);
        auto edit = [&](QLineEdit *&e, const char *name, const QString &text, const char *label) {
            e = named(new QLineEdit(p), name);
            f->addRow(caption(p, text, label), e);
        };
        edit(eszerverurl, "eszerverurl", QStringLiteral("URL"), "LabelUrl");
        edit(eszerverurl2, "eszerverurl2", QStringLiteral("URL 2"), "LabelUrl2");
        edit(eSzerverKorhaz, "eSzerverKorhaz", QStringLiteral("Kórház"), "LabelKorhaz");
        edit(ESzerverOsztaly, "ESzerverOsztaly", QStringLiteral("Osztály"), "LabelOsztaly");
        edit(ESzerverOrvos, "ESzerverOrvos", QStringLiteral("Orvos"), "LabelOrvos");
    }
    // "Kapcsolat"
    {
        QWidget *p = page(TabKapcsolat, QStringLiteral("Kapcsolat"), "TabKapcsolat");
        auto *l = new QVBoxLayout(p);
        auto *link = named(new QGroupBox(QStringLiteral("Kapcsolat"), p), "GroupLink", "TGroupBox");
        auto *ll = new QHBoxLayout(link);
        rb_infra = named(new QRadioButton(QStringLiteral("Infra"), link), "rb_infra", "TRadioButton");
        rb_BT = named(new QRadioButton(QStringLiteral("Bluetooth"), link), "rb_BT", "TRadioButton");
        ll->addWidget(rb_infra);
        ll->addWidget(rb_BT);
        auto *mode = named(new QGroupBox(QStringLiteral("Bluetooth"), p), "GroupBtMode", "TGroupBox");
        auto *ml = new QHBoxLayout(mode);
        rb_bt_xp = named(new QRadioButton(QStringLiteral("WinXP"), mode), "rb_bt_xp", "TRadioButton");
        rb_bt_win8 = named(new QRadioButton(QStringLiteral("Win8"), mode), "rb_bt_win8", "TRadioButton");
        ml->addWidget(rb_bt_xp);
        ml->addWidget(rb_bt_win8);
        for (QRadioButton *b : {rb_infra, rb_BT, rb_bt_xp, rb_bt_win8})
            connect(b, &QRadioButton::toggled, this, [this] { rb_bt_win8Click(); });
        ComboPreferredVistu = named(new QComboBox(p), "ComboPreferredVistu");
        BtnPreferredVistu = named(new QPushButton(QStringLiteral("Aktuális Vistu"), p), "BtnPreferredVistu", "TButton");
        connect(BtnPreferredVistu, &QPushButton::clicked, this, [this] { BtnPreferredVistuClick(); });
        cb_BT_autosearch = named(new QCheckBox(QStringLiteral("Automatikus keresés"), p), "cb_BT_autosearch", "TCheckBox");
        cb_newFirmware = named(new QCheckBox(QStringLiteral("SBC"), p), "cb_newFirmware", "TCheckBox");
        cb_irport = named(new QComboBox(p), "cb_irport");
        cb_irport->setEditable(true);
        for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
            cb_irport->addItem(port.systemLocation());
        auto *ir = new QFormLayout;
        ir->addRow(caption(p, QStringLiteral("Infra port"), "LabelIrPort"), cb_irport);
        auto *vistu = new QHBoxLayout;
        vistu->addWidget(ComboPreferredVistu, 1);
        vistu->addWidget(BtnPreferredVistu);
        l->addWidget(link);
        l->addWidget(mode);
        l->addLayout(vistu);
        l->addWidget(cb_BT_autosearch);
        l->addWidget(cb_newFirmware);
        l->addLayout(ir);
        l->addStretch();
    }
    // "Vélemény"
    {
        QWidget *p = page(TabVelemeny, QStringLiteral("Vélemény"), "TabVelemeny");
        auto *l = new QVBoxLayout(p);
        VelemenyMemo = named(new QPlainTextEdit(p), "VelemenyMemo");
        l->addWidget(VelemenyMemo);
    }
    // "Vistu RUV"
    {
        QWidget *p = page(TabRuv, QStringLiteral("Vistu RUV"), "TabRuv");
        auto *f = new QFormLayout(p);
        e_refreshPatListIntvl = named(new FloatSpinEdit(p), "e_refreshPatListIntvl");
        e_refreshPatListIntvl->setMinValue(0);
        e_refreshPatListIntvl->setMaxValue(60);
        e_refreshPatListIntvl->setPrecision(0);
        e_refreshPatListIntvl->setIncrement(1);
        f->addRow(caption(p, QStringLiteral("Betegnévsor frissítése (s)"), "LabelRefresh"), e_refreshPatListIntvl);
    }
    // "Kid szótárak": its texts serve the language template; nothing on it
    // is reachable, so it does nothing.
    {
        QWidget *p = page(TabSzotar, QStringLiteral("Kid szótárak"), "TabSzotar");
        auto *l = new QVBoxLayout(p);
        kidszotarpage = named(new QTabBar(p), "kidszotarpage");
        for (const char *t : {"Sportág", "Aktuális panasz", "Szívműködésre utaló panasz", "Gyógyszer",
                              "Szívbetegség diagnózis", "Szívbetegség", "Ritmus diag", "Depol diag", "Repol diag",
                              "ECG megj."})
            kidszotarpage->addTab(QString::fromUtf8(t));
        szotarLB = named(new QListWidget(p), "szotarLB");
        szotarEdit = named(new QLineEdit(p), "szotarEdit");
        auto *buttons = new QHBoxLayout;
        auto button = [&](QPushButton *&b, const QString &text, const char *name) {
            b = named(new QPushButton(text, p), name, "TBitBtn");
            buttons->addWidget(b);
        };
        button(SzotarInsertBtn, QStringLiteral("Új"), "SzotarInsertBtn");
        button(SzotarEditBtn, QStringLiteral("Módosít"), "SzotarEditBtn");
        button(SzotarDelBtn, QStringLiteral("Töröl"), "SzotarDelBtn");
        button(SzotarOkBtn, QStringLiteral("OK"), "SzotarOkBtn");
        button(SzotarCancelBtn, QStringLiteral("Mégsem"), "SzotarCancelBtn");
        SzotarOkBtn->hide();
        SzotarCancelBtn->hide();
        l->addWidget(kidszotarpage);
        l->addWidget(szotarLB);
        l->addWidget(szotarEdit);
        l->addLayout(buttons);
    }
    // "Advanced DB"
    {
        QWidget *p = page(TabAdvDb, QStringLiteral("Advanced DB"), "TabAdvDb");
        auto *l = new QVBoxLayout(p);
        AdvNotice = caption(p, QStringLiteral("This page for administrators only!"), "AdvNotice");
        adv_password = named(new QLineEdit(p), "adv_password");
        adv_password->setEchoMode(QLineEdit::Password);
        adv_memoin = named(new QPlainTextEdit(p), "adv_memoin");
        adv_memoout = named(new QPlainTextEdit(p), "adv_memoout");
        adv_memoout->setReadOnly(true);
        Button2 = named(new QPushButton(QStringLiteral("Tudom, mit csinálok!"), p), "Button2", "TButton");
        connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
        l->addWidget(AdvNotice);
        l->addWidget(adv_password);
        l->addWidget(adv_memoin);
        l->addWidget(Button2);
        l->addWidget(adv_memoout);
    }

    BitBtn1 = named(new QPushButton(QStringLiteral("  OK"), this), "BitBtn1", "TBitBtn");
    BitBtn1->setDefault(true);
    BitBtn2 = named(new QPushButton(QStringLiteral("Mégsem"), this), "BitBtn2", "TBitBtn");
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(mrCancel); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
}

void PreferencesDialog::FormCreate()
{
    SelectedLanguage = LanguageIndex;
    nyelvbtn->setIcon(LanguageFlag(SelectedLanguage));
    for (QWidget *unused : {TabRuv, TabSzotar, TabTipus})
        showPage(PageControl1, unused, false);
    fitTabBar();
    if (!Configured) {
        Configured = true;
        postWindowMessage(this, WM_LANGUAGEPAGE);
    }
}

bool PreferencesDialog::event(QEvent *e)
{
    if (int(e->type()) == WM_LANGUAGEPAGE) {
        WMLanguagePage();
        return true;
    }
    return SmallDialog::event(e);
}

void PreferencesDialog::fitTabBar()
{
    // Wide enough for every shown tab side by side: a scrolled bar hides
    // pages behind its arrows. Where the screen is narrower the tab texts are
    // shortened instead.
    PageControl1->setElideMode(Qt::ElideNone);
    PageControl1->setUsesScrollButtons(true);
    const QTabBar *bar = PageControl1->tabBar();
    int tabs = 0;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i))
            tabs += bar->tabRect(i).width();
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    int wanted = tabs + m.left() + m.right() + 2 * PageControl1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    const int available = screen() ? screen()->availableGeometry().width() : wanted;
    const bool fits = wanted <= available;
    if (!fits) {
        PageControl1->setUsesScrollButtons(false);
        PageControl1->setElideMode(Qt::ElideRight);
    }
    wanted = std::min(wanted, available);
    setMinimumWidth(wanted);
    resize(std::max(wanted, minimumSizeHint().width()), height());
}

void PreferencesDialog::WMLanguagePage()
{
    PageControl1->setCurrentWidget(TabNyelv);
}

void PreferencesDialog::English1Click(int index)
{
    if (index < 0 || index >= LanguageCount)
        return;
    SelectedLanguage = index;
    nyelvbtn->setIcon(LanguageFlag(index));
}

int PreferencesDialog::panelColor(const QToolButton *panel)
{
    return panel->property(kColorProperty).toInt();
}

void PreferencesDialog::setPanelColor(QToolButton *panel, int color)
{
    panel->setProperty(kColorProperty, color);
    panel->setStyleSheet(QStringLiteral("background-color: %1").arg(qColorFromWin(color).name()));
}

int PreferencesDialog::listColor(const QComboBox *list)
{
    return list->currentData().toInt();
}

void PreferencesDialog::setListColor(QComboBox *list, int color)
{
    int index = list->findData(color);
    if (index < 0) {
        // A colour outside the standard ones is kept as an entry of its own.
        QPixmap swatch(12, 12);
        swatch.fill(qColorFromWin(color));
        list->addItem(QIcon(swatch), QStringLiteral("$%1").arg(unsigned(color), 8, 16, QLatin1Char('0')).toUpper(),
                      color);
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}

void PreferencesDialog::cc_bgClick(QToolButton *panel)
{
    std::optional<int> chosen;
    if (m_seams.chooseColor) {
        chosen = m_seams.chooseColor(panelColor(panel));
    } else {
        const QColor c = QColorDialog::getColor(qColorFromWin(panelColor(panel)), this);
        if (c.isValid())
            chosen = winColorFromRgb(c.red(), c.green(), c.blue());
    }
    if (chosen)
        setPanelColor(panel, *chosen);
}

void PreferencesDialog::RxSpinButton1TopClick()
{
    Shape1->setFixedHeight(std::min(4, Shape1->height() + 1));
}

void PreferencesDialog::RxSpinButton1BottomClick()
{
    Shape1->setFixedHeight(std::max(1, Shape1->height() - 1));
}

void PreferencesDialog::updateVistuSearchEnabling()
{
    BtnPreferredVistu->setEnabled(rb_BT->isChecked() && rb_bt_win8->isChecked());
    ComboPreferredVistu->setEnabled(ComboPreferredVistu->count() > 0);
}

void PreferencesDialog::rb_bt_win8Click()
{
    updateVistuSearchEnabling();
}

void PreferencesDialog::VistuTipusSwClick()
{
    VistuTipusSw->setToolTip(VistuTipusSw->isChecked() ? MessageTable[94] : MessageTable[95]);
}

void PreferencesDialog::cb_ergometerChange()
{
    const int kind = cb_ergometer->currentIndex();
    e_ergoid->setEnabled(kind == ErgoLode || kind == ErgoLode38K4);
}

void PreferencesDialog::LoadFromGlobals(int gdtAnswerMode)
{
    // 3.
    PageControl1->setCurrentWidget(TabSzinek);
    showPage(PageControl1, TabAdvDb, AdvDB);
    fitTabBar();
    // 4.
    m_printers = m_seams.printerNames ? m_seams.printerNames() : QPrinterInfo::availablePrinterNames();
    CB_printer->clear();
    CB_printer->addItems(m_printers);
    CB_printer->setCurrentIndex(PrinterIndex < CB_printer->count() ? PrinterIndex : -1);
    // 5.
    setPanelColor(cc_bg, BgColor);
    setPanelColor(cc_scale, ScaleColor);
    setPanelColor(cc_draw, DrawColor);
    setPanelColor(cc_ref, RefColor);
    setPanelColor(cc_text, TextColor);
    c_dotted->setCurrentIndex(ScaleDotted ? 0 : 1);
    cb_1mm->setChecked(Dot1mm);
    cb_5mm->setChecked(Ln5mm);
    setListColor(cc_po_bg, POBgColor);
    setListColor(cc_po_scale, POScaleColor);
    setListColor(cc_po_draw, PODrawColor);
    setListColor(cc_po_text, POTextColor);
    setListColor(cc_po_ref, PORefColor);
    (PrintLandscape ? rb_print_landscape : rb_print_portrait)->setChecked(true);
    Shape1->setFixedHeight(std::clamp(LineWidth, 1, 4));
    setListColor(cc_PDF_bg, PDFBgColor);
    setListColor(cc_PDF_scale, PDFScaleColor);
    setListColor(cc_pdf_draw, PDFDrawColor);
    setListColor(cc_pdf_text, PDFTextColor);
    setListColor(cc_pdf_ref, PDFRefColor);
    E_Orvosnev->setText(DoctorName);
    E_Orvoscim->setText(DoctorAddress);
    const QString dateCode = QString(DateFormatCode);
    cb_dateformat->setCurrentIndex(dateCode == QLatin1String("EN") ? 1 : dateCode == QLatin1String("DE") ? 2 : 0);
    VistuTipusSw->setChecked(TypeSwitch == 1);
    VistuTipusSwClick();
    cb_AutoPoweroff->setChecked(AutoPowerOff);
    cb_suly_megjelenit->setChecked(ShowSeverity);
    elteritescombo->setCurrentIndex(std::clamp(PaperSpeed - 1, 0, 1));
    cb_joker_print2page->setChecked(Joker2Page);
    cb_diagkiiras->setChecked(ShowDiagnoses);
    cb_swupdate->setChecked(UpdateEnabled);
    cb_joker->setChecked(Joker);
    if (QAbstractButton *b = rg_kidlenButtons->button(KidLen))
        b->setChecked(true);
    cb_gong->setChecked(Gong);
    GDT_DirEdit->setText(GDTDir);
    GDT_shortname->setText(GDTName);
    CB_GDT_DIAG->setChecked(GDT_Diag);
    CB_GDT_PARAM->setChecked(GDT_Param);
    CB_GDT_OPINION->setChecked(GDT_Opinion);
    const std::array<QRadioButton *, 4> gdt{RB_GDT_ALWAYS, RB_GDT_ASK, RB_ONLY_NEW, RB_GDT_NEVER};
    if (gdtAnswerMode >= 0 && gdtAnswerMode < 4)
        gdt[size_t(gdtAnswerMode)]->setChecked(true);
    e_email->setText(DoctorEmail);
    cb_ergometer->setCurrentIndex(std::clamp(ErgoType, 0, cb_ergometer->count() - 1));
    cb_ergometerChange();
    cb_ergocomport->setCurrentIndex(std::clamp(ErgoPort - 1, 0, 7));
    fillErgoDevices();
    e_ergoid->setValue(float(ErgoId));
    cb_Szerver->setChecked(ServerMode);
    eszerverurl->setText(ServerURL);
    eszerverurl2->setText(ServerURL2);
    eSzerverKorhaz->setText(ServerHospital);
    ESzerverOsztaly->setText(ServerDepartment);
    ESzerverOrvos->setText(ServerDoctor);
    if (withoutTypeSwitch(m_context.deviceType))
        PageControl1->setTabVisible(PageControl1->indexOf(TabTipus), false);
    rb_infra->setChecked(true);
    if (UseBluetooth)
        rb_BT->setChecked(true);
    rb_bt_xp->setChecked(true);
    if (BTMode == 1) {
        rb_bt_win8->setChecked(true);
        if (!PreferredVistu.isEmpty()) {
            ComboPreferredVistu->clear();
            ComboPreferredVistu->addItem(PreferredVistu);
            ComboPreferredVistu->setCurrentIndex(0);
        }
    }
    cb_BT_autosearch->setChecked(BTAutoSearch);
    cb_newFirmware->setChecked(NewFW);
    if (!m_context.irPort.isEmpty() && cb_irport->findText(m_context.irPort) < 0)
        cb_irport->insertItem(0, m_context.irPort);
    cb_irport->setCurrentIndex(m_context.irPort.isEmpty() ? -1 : cb_irport->findText(m_context.irPort));
    e_refreshPatListIntvl->setValue(float(RPatInt));
    updateVistuSearchEnabling();
    // 6.
    m_phrasesFile = CommentPhrasesFile(LanguageFileName(LanguageIndex), settingsFilePath());
    VelemenyMemo->setPlainText(readCommentPhrases(LanguageFileName(LanguageIndex), settingsFilePath()).join(QLatin1Char('\n')));
}

void PreferencesDialog::StoreToGlobals()
{
    BgColor = panelColor(cc_bg);
    ScaleColor = panelColor(cc_scale);
    DrawColor = panelColor(cc_draw);
    RefColor = panelColor(cc_ref);
    TextColor = panelColor(cc_text);
    ScaleDotted = c_dotted->currentIndex() == 0;   // the dotted line is the first entry
    Dot1mm = cb_1mm->isChecked();
    Ln5mm = cb_5mm->isChecked();
    POBgColor = listColor(cc_po_bg);
    POScaleColor = listColor(cc_po_scale);
    PODrawColor = listColor(cc_po_draw);
    POTextColor = listColor(cc_po_text);
    PORefColor = listColor(cc_po_ref);
    PrintLandscape = rb_print_landscape->isChecked();
    LineWidth = Shape1->height();
    PDFBgColor = listColor(cc_PDF_bg);
    PDFScaleColor = listColor(cc_PDF_scale);
    PDFDrawColor = listColor(cc_pdf_draw);
    PDFTextColor = listColor(cc_pdf_text);
    PDFRefColor = listColor(cc_pdf_ref);
    DoctorName = E_Orvosnev->text();
    DoctorAddress = E_Orvoscim->text();
    AutoPowerOff = cb_AutoPoweroff->isChecked();
    ShowSeverity = cb_suly_megjelenit->isChecked();
    PaperSpeed = elteritescombo->currentIndex() + 1;
    Joker2Page = cb_joker_print2page->isChecked();
    ShowDiagnoses = cb_diagkiiras->isChecked();
    UpdateEnabled = cb_swupdate->isChecked();
    Joker = cb_joker->isChecked();
    Gong = cb_gong->isChecked();
    GDTDir = GDT_DirEdit->text();
    GDTName = GDT_shortname->text();
    GDT_Diag = CB_GDT_DIAG->isChecked();
    GDT_Param = CB_GDT_PARAM->isChecked();
    GDT_Opinion = CB_GDT_OPINION->isChecked();
    DoctorEmail = e_email->text();
    ServerMode = cb_Szerver->isChecked();
    ServerURL = eszerverurl->text();
    ServerURL2 = eszerverurl2->text();
    ServerHospital = eSzerverKorhaz->text();
    ServerDepartment = ESzerverOsztaly->text();
    ServerDoctor = ESzerverOrvos->text();
    // 4.
    RPatInt = int(std::trunc(e_refreshPatListIntvl->Value()));
    // 5.
    if (const int k = rg_kidlenButtons->checkedId(); k >= 0 && k <= 3) {
        KidLen = k;
        RecordLength = RecordLengthByKidLen[size_t(k)];
    }
    // 6.
    ErgoType = cb_ergometer->currentIndex();
    ErgoPort = cb_ergocomport->currentIndex() + 1;
    ErgoId = int(std::nearbyint(e_ergoid->Value()));
    // 8.
    NewFW = cb_newFirmware->isChecked();
    UseBluetooth = rb_BT->isChecked();
    BTAutoSearch = cb_BT_autosearch->isChecked();
    BTMode = rb_bt_win8->isChecked() ? 1 : 0;
    if (BTMode == 1 && (!PreferredVistu.isEmpty() || !ComboPreferredVistu->currentText().isEmpty()))
        PreferredVistu = ComboPreferredVistu->currentText();
}

QString PreferencesDialog::IrPortChoice() const
{
    return cb_irport->currentText().trimmed();
}

int PreferencesDialog::GdtAnswerMode() const
{
    const std::array<QRadioButton *, 4> gdt{RB_GDT_ALWAYS, RB_GDT_ASK, RB_ONLY_NEW, RB_GDT_NEVER};
    for (size_t i = 0; i < gdt.size(); ++i)
        if (gdt[i]->isChecked())
            return int(i);
    return 0;
}

int PreferencesDialog::PrinterListIndex() const
{
    return CB_printer->currentIndex();
}

QString PreferencesDialog::PrinterListName() const
{
    return m_printers.value(CB_printer->currentIndex());
}

QStringList PreferencesDialog::Phrases() const
{
    const QString text = VelemenyMemo->toPlainText();
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

bool PreferencesDialog::TypeSwitchDownChosen() const
{
    return VistuTipusSw->isChecked();
}

void PreferencesDialog::BitBtn1Click()
{
    const QString error = PreferencesError({GDT_DirEdit->text(), GDT_shortname->text(), cb_Szerver->isChecked(),
                                            eszerverurl->text()});
    if (!error.isEmpty()) {
        ShowMessageDlg(error, MsgDlgType::Error, mbOK);
        return;
    }
    done(mrOk);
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
    devices.sort();
    if (!m_context.ergoDevice.isEmpty() && !devices.contains(m_context.ergoDevice))
        devices.prepend(m_context.ergoDevice);
    devices.prepend(QString());
    cb_ergodevice->clear();
    cb_ergodevice->addItems(devices);
    cb_ergodevice->setCurrentIndex(int(devices.indexOf(m_context.ergoDevice)));
}

QString PreferencesDialog::ErgoDevice() const
{
    return cb_ergodevice->currentText().trimmed();
}

void PreferencesDialog::TestClick()
{
    const ErgoTestResult r = m_probe->Test(cb_ergometer->currentIndex(), cb_ergocomport->currentIndex() + 1,
                                           int(std::nearbyint(e_ergoid->Value())), m_context.outputModule);
    if (r.kind == ErgoTestResult::Success)
        ShowMessageDlg(r.text, MsgDlgType::Information, mbOK);
    else if (r.kind == ErgoTestResult::Failure)
        ShowMessageDlg(MessageTable[9], MsgDlgType::Error, mbOK);
}

void PreferencesDialog::Button1Click()
{
    Memo1->show();
    Memo1->clear();
    const int kind = cb_ergometer->currentIndex();
    const ErgoScanResult r = m_probe->Scan(kind);
    if (!r.found)
        return;
    cb_ergocomport->setCurrentIndex(r.port - 1);
    if (kind == ErgoLode || kind == ErgoLode38K4)
        e_ergoid->setValue(float(r.address));
}

void PreferencesDialog::BtnPreferredVistuClick()
{
    BtnPreferredVistu->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ComboPreferredVistu->clear();
    ComboPreferredVistu->setEnabled(true);
    ComboPreferredVistu->addItem(QString());
    BluetoothApi *bt = m_context.bluetooth;
    if (bt && bt->LoadBluetoothApi() && bt->FindBluetoothRadio()) {
        for (const BtDeviceInfo &d : bt->inquiry())
            if (d.name.startsWith(QLatin1String("Vistu")))
                ComboPreferredVistu->addItem(d.name);
    }
    if (!PreferredVistu.isEmpty()) {
        int index = ComboPreferredVistu->findText(PreferredVistu);
        if (index < 0) {
            ComboPreferredVistu->addItem(PreferredVistu);
            index = ComboPreferredVistu->count() - 1;
        }
        ComboPreferredVistu->setCurrentIndex(index);
    }
    QApplication::restoreOverrideCursor();
    updateVistuSearchEnabling();
}

void PreferencesDialog::Button2Click()
{
    if (!AdvancedCodeMatches(AdvDBCode, adv_password->text())) {
        ShowMessageDlg(QStringLiteral("You are not advanced user, WAIT 30sec..."), MsgDlgType::Error, mbOK);
        adv_password->clear();
        // Only this button waits: the program goes on handling its messages.
        Button2->setEnabled(false);
        setCursor(Qt::WaitCursor);
        QTimer::singleShot(m_seams.lockoutMs, this, [this] {
            Button2->setEnabled(true);
            unsetCursor();
        });
        return;
    }
    if (!appDatabase)
        return;
    const QString sql = adv_memoin->toPlainText().trimmed();
    try {
        if (!sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
            WriteScope w(*appDatabase);
            w.ExecSql(sql);
            w.Commit();
            adv_password->clear();
            ShowMessageDlg(QStringLiteral("Done"), MsgDlgType::Information, mbOK);
            return;
        }
        for (QSqlQuery q = appDatabase->OpenSql(sql); q.isValid(); q.next()) {
            QString line;
            for (int i = 0; i < q.record().count(); ++i)
                line += QLatin1Char(',') + q.value(i).toString();
            adv_memoout->appendPlainText(line);
        }
    } catch (const DbError &e) {
        WriteDebugLog(QStringLiteral("administrator statement failed: %1").arg(e.message()));
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
    }
}

} // namespace sirmon
