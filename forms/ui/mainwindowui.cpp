#include "forms/ui/mainwindowui.h"
#include "forms/ui/named.h"
#include "core/ui/buttonglyphs.h"
#include "core/ui/decimalspinbox.h"
#include "core/ui/versionview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sirmon {

namespace {

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = named(new QToolButton(parent), name, "TSpeedButton");
    b->setText(text);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setFixedSize(44, 40);
    return b;
}

constexpr int FieldLabelWidth = 90;
constexpr int FieldLeft = FieldLabelWidth + 8;

template <typename W>
W *field(QFrame *panel, int &y, const char *name, const QString &label, W *w, int height = 24,
         QLabel **labelOut = nullptr)
{
    auto *l = new QLabel(label, panel);
    named(l, (QByteArray(name) + "Label").constData(), "TLabel");
    if (labelOut)
        *labelOut = l;
    l->setGeometry(4, y + 3, FieldLabelWidth, 20);
    named(w, name);
    w->setGeometry(FieldLeft, y, 220, height);
    y += height + 6;
    return w;
}

} // namespace

void MainWindowUi::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainForm"));
    window->setGeometry(MainWindowDesign::Left, MainWindowDesign::Top, MainWindowDesign::Width,
                        MainWindowDesign::Height);

    auto *central = new QWidget(window);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Tool bar: device and viewer buttons flow from the left; the patient
    // buttons are anchored to the right edge by layoutPanel1().
    Panel1 = named(new QFrame(central), "Panel1");
    Panel1->setFixedHeight(48);
    Panel1->setFrameShape(QFrame::StyledPanel);
    int x = 4;
    for (auto [ptr, name, text, hint] :
         std::initializer_list<std::tuple<QToolButton **, const char *, const char *, const char *>>{
             {&realtimebtn, "realtimebtn", "F2", "Valós idejű EKG"},
             {&ViewOfflineBtn, "ViewOfflineBtn", "F3", "EKG megtekintése"},
             {&GrabDataBtn, "GrabDataBtn", "F4", "Adatok letöltése"},
             {&VistuTipusSw, "VistuTipusSw", "F5", "Készülék típusa"},
             {&PrintBtn, "PrintBtn", "F6", "Nyomtatás"},
             {&PreferencesBtn, "PreferencesBtn", "F7", "Beállítások"},
             {&TerhBtn, "TerhBtn", "Terh", "Terheléses vizsgálat"},
             {&SzerverBtn, "SzerverBtn", "Szerv", "Adatok felküldése szerverre"},
             {&RefBtn, "RefBtn", "Ref", "Referencia"},
             {&elteritesbtn, "elteritesbtn", "Elt", "Eltérések"},
             {&StartKIDBtn, "StartKIDBtn", "KID", "Szűrés"}}) {
        *ptr = toolButton(Panel1, name, QString::fromUtf8(text), QString::fromUtf8(hint));
        (*ptr)->move(x, 4);
        x += 48;
    }
    VistuTipusSw->setCheckable(true);
    DelBtn = toolButton(Panel1, "DelBtn", QStringLiteral("Töröl"), QStringLiteral("Törlés"));
    EditBtn = toolButton(Panel1, "EditBtn", QStringLiteral("Mód"), QStringLiteral("Módosítás"));
    InsertBtn = toolButton(Panel1, "InsertBtn", QStringLiteral("Új"), QStringLiteral("Új páciens"));
    OkBtn = toolButton(Panel1, "OkBtn", QStringLiteral("OK"), QStringLiteral("Változtatások jóváhagyása"));
    CancelBtn = toolButton(Panel1, "CancelBtn", QStringLiteral("Mégse"), QStringLiteral("Változtatások elvetése"));
    ExitBtn = toolButton(Panel1, "ExitBtn", QStringLiteral("F10"), QStringLiteral("Kilépés"));
    OkBtn->hide();
    CancelBtn->hide();
    outer->addWidget(Panel1);

    // Lists on the left, patient fields on the right.
    Splitter2 = named(new QSplitter(Qt::Horizontal, central), "Splitter2");
    ListPanel = named(new QWidget(Splitter2), "ListPanel");
    auto *listLayout = new QVBoxLayout(ListPanel);
    listLayout->setContentsMargins(2, 2, 2, 2);
    Splitter1 = named(new QSplitter(Qt::Vertical, ListPanel), "Splitter1");
    auto *patBox = new QWidget(Splitter1);
    auto *patLayout = new QVBoxLayout(patBox);
    patLayout->setContentsMargins(0, 0, 0, 0);
    auto *patHead = new QHBoxLayout;
    Label1 = named(new QLabel(QStringLiteral(" Páciensek"), patBox), "Label1", "TLabel");
    paciensdblabel = named(new QLabel(QStringLiteral("0"), patBox), "paciensdblabel");
    patHead->addWidget(Label1);
    patHead->addStretch();
    patHead->addWidget(paciensdblabel);
    patLayout->addLayout(patHead);
    PaciensLB = named(new QListWidget(patBox), "PaciensLB");
    PaciensLB->setSelectionMode(QAbstractItemView::ExtendedSelection);
    patLayout->addWidget(PaciensLB);
    auto *ekgBox = new QWidget(Splitter1);
    auto *ekgLayout = new QVBoxLayout(ekgBox);
    ekgLayout->setContentsMargins(0, 0, 0, 0);
    auto *ekgHead = new QHBoxLayout;
    ekgdblabel = named(new QLabel(QStringLiteral("0"), ekgBox), "ekgdblabel");
    ekgHead->addStretch();
    ekgHead->addWidget(ekgdblabel);
    ekgLayout->addLayout(ekgHead);
    EkgLB = named(new QListWidget(ekgBox), "EkgLB");
    EkgLB->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ekgLayout->addWidget(EkgLB);
    listLayout->addWidget(Splitter1);

    PaciensPopup = named(new QMenu(PaciensLB), "PaciensPopup");
    EkgPopup = named(new QMenu(EkgLB), "EkgPopup");
    Exporttovistudump = named(PaciensPopup->addAction(QStringLiteral("Adatok exportálása Vistu file-ba")),
                              "Exporttovistudump", "TMenuItem");
    // The mail and PDF items act on whatever the two lists select: one set of
    // actions in both pop-ups.
    Adatokkldselevlbenjpg1 = named(new QAction(QStringLiteral("Adatok küldése levélben (jpg)"), PaciensPopup),
                                   "Adatokkldselevlbenjpg1", "TMenuItem");
    Adatokkldselevlbenpdf1 = named(new QAction(QStringLiteral("Adatok küldése levélben (pdf)"), PaciensPopup),
                                   "Adatokkldselevlbenpdf1", "TMenuItem");
    AdatokexportlsaPDFbe1 = named(new QAction(QStringLiteral("Adatok exportálása PDF-be"), PaciensPopup),
                                  "AdatokexportlsaPDFbe1", "TMenuItem");
    Adatokkldselevlben1 = named(new QAction(QStringLiteral("Adatok küldése levélben (Vistu adat)"), PaciensPopup),
                                "Adatokkldselevlben1", "TMenuItem");
    for (QMenu *m : {PaciensPopup, EkgPopup})
        m->addActions({Adatokkldselevlben1, Adatokkldselevlbenjpg1, Adatokkldselevlbenpdf1, AdatokexportlsaPDFbe1});
    Adatoktvitelemsikpcienshez1 = named(EkgPopup->addAction(QStringLiteral("Adatok átvitele másik pácienshez")),
                                        "Adatoktvitelemsikpcienshez1", "TMenuItem");
    Ekgfilekirasa1 = named(EkgPopup->addAction(QStringLiteral("Ekg file kiírása")), "Ekgfilekirasa1", "TMenuItem");
    PaciensLB->setContextMenuPolicy(Qt::CustomContextMenu);
    EkgLB->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *right = new QWidget(Splitter2);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(2, 2, 2, 2);
    Panel8 = named(new QFrame(right), "Panel8");
    Panel8->setFrameShape(QFrame::StyledPanel);
    Panel8->setMinimumHeight(420);
    int y = 6;
    DBE_name = field(Panel8, y, "DBE_name", QStringLiteral("Név"), new QLineEdit(Panel8));
    DBE_name->setMaxLength(100);
    dbe_kernev = field(Panel8, y, "dbe_kernev", QStringLiteral("Keresztnév"), new QLineEdit(Panel8));
    dbe_kernev->setMaxLength(50);
    DBE_anyja = field(Panel8, y, "DBE_anyja", QStringLiteral("Anyja neve"), new QLineEdit(Panel8));
    DBE_anyja->setMaxLength(100);
    Dbe_date = field(Panel8, y, "Dbe_date", QStringLiteral("Született"), new QDateEdit(Panel8));
    Dbe_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dbe_sex2 = field(Panel8, y, "dbe_sex2", QStringLiteral("Neme"), new QComboBox(Panel8));
    setComponentClass(dbe_sex2, "TRxDBComboBox");
    dbe_sex2->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
    dbe_sex2->setCurrentIndex(-1);
    dbe_sex = named(new QComboBox(Panel8), "dbe_sex", "TRxDBComboBox");
    // Only its index is stored ("F", "N"); its items are what a language
    // file translates and the visible choice then shows.
    dbe_sex->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
    dbe_sex->hide();
    dbe_taj = field(Panel8, y, "dbe_taj", QStringLiteral("TAJ szám"), new QLineEdit(Panel8));
    dbe_magas = field(Panel8, y, "dbe_magas", QStringLiteral("Magasság"), new QSpinBox(Panel8));
    dbe_magas->setRange(0, 999999);
    dbe_magas->setGroupSeparatorShown(true);
    dbe_suly = field(Panel8, y, "dbe_suly", QStringLiteral("Súly"), new DecimalSpinBox(Panel8));
    dbe_suly->setRange(0, 500);
    dbe_suly->setDecimals(2);
    dbe_doktor = field(Panel8, y, "dbe_doktor", QStringLiteral("Orvos"), new QLineEdit(Panel8));
    dbe_doktor->setMaxLength(100);
    dbe_diagnozis = field(Panel8, y, "dbe_diagnozis", QStringLiteral("Anamnezis"),
                          new QPlainTextEdit(Panel8), 100, &AnamnezisLabel);
    named(AnamnezisLabel, "AnamnezisLabel", "TLabel");
    VelemenyLabel = named(new QLabel(QStringLiteral("Orvosi vélemény"), Panel8), "VelemenyLabel", "TLabel");
    VelemenyLabel->setGeometry(4, y + 3, FieldLabelWidth, 20);
    VelemenyLabel->hide();
    dbe_ekgcode = named(new QLineEdit(Panel8), "dbe_ekgcode");
    dbe_ekgcode->hide();
    dbe_comment = named(new QPlainTextEdit(Panel8), "dbe_comment");
    dbe_comment->setGeometry(FieldLeft, y, 220, 60);
    dbe_comment->hide();
    for (auto [ptr, name] : std::initializer_list<std::pair<QLineEdit **, const char *>>{
             {&DBE_becenev, "DBE_becenev"}, {&DBE_becenev2, "DBE_becenev2"},
             {&dbe_code, "dbe_code"}, {&dbe_header, "dbe_header"}}) {
        *ptr = named(new QLineEdit(Panel8), name);
        (*ptr)->hide();
    }
    rightLayout->addWidget(Panel8);

    MobilPanel = named(new QFrame(right), "MobilPanel");
    PageControl1 = named(new QTabWidget(right), "PageControl1");
    rightLayout->addWidget(MobilPanel);
    rightLayout->addWidget(PageControl1);

    Memo1 = named(new QPlainTextEdit(right), "Memo1");
    Memo1->setReadOnly(true);
    rightLayout->addWidget(Memo1);
    auto *debugRow = new QHBoxLayout;
    cb_debug = named(new QCheckBox(QStringLiteral("Debug"), right), "cb_debug", "TCheckBox");
    cb_dump = named(new QCheckBox(QStringLiteral("Dump"), right), "cb_dump", "TCheckBox");
    cb_Realtime = named(new QCheckBox(QStringLiteral("RTPKG"), right), "cb_Realtime", "TCheckBox");
    debugRow->addWidget(cb_debug);
    debugRow->addWidget(cb_dump);
    debugRow->addWidget(cb_Realtime);
    cb_study = named(new QCheckBox(QStringLiteral("Study"), right), "cb_study", "TCheckBox");
    cb_study->setEnabled(false);
    cb_study->hide();
    debugRow->addWidget(cb_study);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) {
        CheckBox[i] = new QCheckBox(QString::number(i), right);
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i));
        setComponentClass(CheckBox[i], "TCheckBox");
        debugRow->addWidget(CheckBox[i]);
    }
    Button4 = named(new QPushButton(QStringLiteral("Import"), right), "Button4", "TButton");
    Button1 = named(new QPushButton(QStringLiteral("MakeLNG"), right), "Button1", "TButton");
    Button2 = named(new QPushButton(QStringLiteral("upload firmware"), right), "Button2", "TButton");
    Button3 = named(new QPushButton(QStringLiteral("upload medai"), right), "Button3", "TButton");
    debugRow->addWidget(Button4);
    debugRow->addWidget(Button1);
    BitBtn1 = named(new QPushButton(QStringLiteral("light"), right), "BitBtn1", "TBitBtn");
    BitBtn1->hide();
    debugRow->addWidget(BitBtn1);
    rightLayout->addLayout(debugRow);
    // The upload buttons on a row of their own: the panel keeps its width.
    auto *uploadRow = new QHBoxLayout;
    uploadRow->addWidget(Button2);
    uploadRow->addWidget(Button3);
    uploadRow->addStretch();
    rightLayout->addLayout(uploadRow);
    rightLayout->addStretch();

    outer->addWidget(Splitter2, 1);
    window->setCentralWidget(central);

    // Menus.
    QMenuBar *bar = window->menuBar();
    Program1 = named(bar->addMenu(QStringLiteral("Progra&m")), "Program1", "TMenuItem");
    Kilepes1 = named(Program1->addAction(QStringLiteral("&Kilépés")), "Kilepes1", "TMenuItem");
    Pciensek1 = named(bar->addMenu(QStringLiteral("&Páciensek")), "Pciensek1", "TMenuItem");
    UjPaciens1 = named(Pciensek1->addAction(QStringLiteral("Új páciens")), "jpciens1", "TMenuItem");
    PaciensModositas1 = named(Pciensek1->addAction(QStringLiteral("Páciens adatainak módosítása")),
                              "Pciensadatainakmdostsa1", "TMenuItem");
    PaciensTorles1 = named(Pciensek1->addAction(QStringLiteral("Páciens adatainak törlése")),
                           "PaciensTorles1", "TMenuItem");
    AdatokTorlese1 = named(Pciensek1->addAction(QStringLiteral("Adatok törlése")), "AdatokTorlese1", "TMenuItem");
    Adatokfelkldseszerverre1 = named(Pciensek1->addAction(QStringLiteral("Adatok felküldése szerverre")),
                                     "Adatokfelkldseszerverre1", "TMenuItem");
    // The upload acts on the recording list's selection: in both pop-ups too.
    for (QMenu *m : {PaciensPopup, EkgPopup})
        m->addAction(Adatokfelkldseszerverre1);
    Pciensek1->addSeparator();
    Pciensadatainakexportja1 = named(Pciensek1->addAction(QStringLiteral("Páciens adatainak exportja")),
                                     "Pciensadatainakexportja1", "TMenuItem");
    Pciensadatainakimportja1 = named(Pciensek1->addAction(QStringLiteral("Páciens adatainak importja")),
                                     "Pciensadatainakimportja1", "TMenuItem");
    Teljesadatbzisarchivlsa1 = named(Pciensek1->addAction(QStringLiteral("Teljes adatbázis archiválása")),
                                     "Teljesadatbzisarchivlsa1", "TMenuItem");
    Teljesadatbzisvisszalltsa1 = named(Pciensek1->addAction(QStringLiteral("Teljes adatbázis visszaállítása")),
                                       "Teljesadatbzisvisszalltsa1", "TMenuItem");
    Pciensek1->addSeparator();
    KIDXLSExportMenu = named(Pciensek1->addAction(QStringLiteral("RUV adatexport XLS/CSV")), "KIDXLSExportMenu", "TMenuItem");
    KIDstatisztika1XLS1 = named(Pciensek1->addAction(QStringLiteral("RUV statisztika 1 (XLS)")),
                                "KIDstatisztika1XLS1", "TMenuItem");
    KIDstatisztika2XLS1 = named(Pciensek1->addAction(QStringLiteral("RUV statisztika 2 Study  (XLS)")),
                                "KIDstatisztika2XLS1", "TMenuItem");
    KIDstatisztika2XLStest1 = named(Pciensek1->addAction(QStringLiteral("RUV statisztika 2 Study  (XLS) test")),
                                    "KIDstatisztika2XLStest1", "TMenuItem");
    Vistu1 = named(bar->addMenu(QStringLiteral("&Vistu")), "Vistu1", "TMenuItem");
    Kikapcsols1 = named(Vistu1->addAction(QStringLiteral("Kikapcsolás")), "Kikapcsols1", "TMenuItem");
    Vistu21 = named(bar->addMenu(QStringLiteral("Vistu2")), "Vistu21", "TMenuItem");
    Kommunikci1 = named(bar->addMenu(QStringLiteral("Kommunikáció")), "Kommunikci1", "TMenuItem");
    Help1 = named(bar->addMenu(QStringLiteral("&Súgó")), "Help1", "TMenuItem");
    Aprogramhasznlata1 = named(Help1->addAction(QStringLiteral("A &program használata")),
                               "Aprogramhasznlata1", "TMenuItem");
    Aprogramrl1 = named(Help1->addAction(QStringLiteral("&Névjegy")), "Aprogramrl1", "TMenuItem");

    StatusBar1 = named(window->statusBar(), "StatusBar1");
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(StatusBar1);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusBar1->addWidget(StatusPanel[i], i == 0 ? 1 : 0);
    }
    StatusPanel[1]->setMinimumWidth(200);
    StatusPanel[2]->setMinimumWidth(120);
    VersionView1 = named(new VersionView(central), "VersionView1");
    VersionView1->hide();

    // The lists keep their sizes when the window grows: the lower list and
    // the fields take the difference.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({MainWindowDesign::Split2, MainWindowDesign::Width - MainWindowDesign::Split2});
    layoutPanel1();
    applyButtonGlyphs(window);
}

void MainWindowUi::layoutPanel1()
{
    const int w = Panel1->width();
    ExitBtn->move(w - 60, ExitBtn->y());
    DelBtn->move(w - 250, DelBtn->y());
    EditBtn->move(DelBtn->x() + 46, EditBtn->y());
    InsertBtn->move(EditBtn->x() + 46, InsertBtn->y());
    OkBtn->move(EditBtn->x(), OkBtn->y());
    CancelBtn->move(InsertBtn->x(), CancelBtn->y());
    for (QToolButton *b : {ExitBtn, DelBtn, EditBtn, InsertBtn, OkBtn, CancelBtn})
        b->move(b->x(), 4);
}

void MainWindowUi::layoutPanel8()
{
    const int w = Panel8->width() - 100;
    for (QWidget *f : {static_cast<QWidget *>(dbe_doktor), static_cast<QWidget *>(dbe_diagnozis),
                       static_cast<QWidget *>(dbe_comment)})
        f->resize(w, f->height());
}

} // namespace sirmon
