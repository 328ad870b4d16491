/*
 * Builds the main window's widget tree. It makes a tool bar of fixed-size buttons and a splitter
 * with the patient and recording lists on the left and a panel of patient fields on the right. It
 * also makes the pop-up and bar menus and a three-panel status line. Each control gets an object
 * name and most a component class through named(), so other code can find it by name. setupUi must
 * run once, before the two layout methods: layoutToolBar and layoutPatientFields only move or
 * resize controls that setupUi made, placing them from the current width of their panel.
 */
#include "forms/ui/mainwindowui.h"
#include "core/ui/named.h"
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
#include <algorithm>

namespace sirmon {

namespace {

// Makes a 44 by 40 tool button with the hint as both tool tip and status-bar tip; it stays at the
// parent's origin until the caller moves it.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = named(new QToolButton(parent), name, "TSpeedButton");
    b->setText(text);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setFixedSize(44, 40);
    return b;
}

// Width of the caption column; fields start 8 pixels to its right, at x 98.
constexpr int FieldLabelWidth = 90;
constexpr int FieldLeft = FieldLabelWidth + 8;

// Places a caption and its control as one row of the patient panel and moves `y` down by the row's
// height plus 6. The caption, named `name` + "Label", sits 3 pixels lower than the control and is
// 20 high; the control is 220 wide. With `y` at 6 and the default height 24, the label lands at
// (4, 9), the control at (98, 6), and `y` becomes 36. `labelOut`, when given, receives the caption
// so the caller can keep it.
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
    // buttons are anchored to the right edge by layoutToolBar().
    toolBar = named(new QFrame(central), "Panel1");
    toolBar->setFixedHeight(48);
    toolBar->setFrameShape(QFrame::StyledPanel);
    // Nine buttons laid 48 pixels apart from x 4: the first at 4, the last at 388, each 44 wide,
    // so 4 pixels lie between neighbours.
    int x = 4;
    for (auto [ptr, name, text, hint] :
         std::initializer_list<std::tuple<QToolButton **, const char *, const char *, const char *>>{
             {&realtimeButton, "realtimebtn", "F2", "Valós idejű EKG"},
             {&viewButton, "ViewOfflineBtn", "F3", "EKG megtekintése"},
             {&downloadButton, "GrabDataBtn", "F4", "Adatok letöltése"},
             {&recorderTypeSwitch, "VistuTipusSw", "F5", "Készülék típusa"},
             {&printButton, "PrintBtn", "F6", "Nyomtatás"},
             {&preferencesButton, "PreferencesBtn", "F7", "Beállítások"},
             {&stressTestButton, "TerhBtn", "Terh", "Terheléses vizsgálat"},
             {&serverMeasurementButton, "SzerverBtn", "Szerv", "Adatok felküldése szerverre"},
             {&screeningButton, "StartKIDBtn", "KID", "Szűrés"}}) {
        *ptr = toolButton(toolBar, name, QString::fromUtf8(text), QString::fromUtf8(hint));
        (*ptr)->move(x, 4);
        x += 48;
    }
    // The only checkable tool button.
    recorderTypeSwitch->setCheckable(true);
    // These six are made at the origin; layoutToolBar places them against the right edge.
    deleteButton = toolButton(toolBar, "DelBtn", QStringLiteral("Töröl"), QStringLiteral("Törlés"));
    editButton = toolButton(toolBar, "EditBtn", QStringLiteral("Mód"), QStringLiteral("Módosítás"));
    newPatientButton = toolButton(toolBar, "InsertBtn", QStringLiteral("Új"), QStringLiteral("Új páciens"));
    saveButton = toolButton(toolBar, "OkBtn", QStringLiteral("OK"), QStringLiteral("Változtatások jóváhagyása"));
    cancelButton = toolButton(toolBar, "CancelBtn", QStringLiteral("Mégse"), QStringLiteral("Változtatások elvetése"));
    exitButton = toolButton(toolBar, "ExitBtn", QStringLiteral("F10"), QStringLiteral("Kilépés"));
    // OK and Cancel start hidden; layoutToolBar gives them the spots of the edit and new-patient
    // buttons.
    saveButton->hide();
    cancelButton->hide();
    outer->addWidget(toolBar);

    // Lists on the left, patient fields on the right.
    mainSplitter = named(new QSplitter(Qt::Horizontal, central), "Splitter2");
    listPanel = named(new QWidget(mainSplitter), "ListPanel");
    auto *listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(2, 2, 2, 2);
    // Vertical: the patient box is pane 0 on top, the recording box pane 1 below.
    listSplitter = named(new QSplitter(Qt::Vertical, listPanel), "Splitter1");
    auto *patBox = new QWidget(listSplitter);
    auto *patLayout = new QVBoxLayout(patBox);
    patLayout->setContentsMargins(0, 0, 0, 0);
    auto *patHead = new QHBoxLayout;
    patientsLabel = named(new QLabel(QStringLiteral(" Páciensek"), patBox), "Label1", "TLabel");
    patientCountLabel = named(new QLabel(QStringLiteral("0"), patBox), "paciensdblabel");
    patHead->addWidget(patientsLabel);
    patHead->addStretch();
    patHead->addWidget(patientCountLabel);
    patLayout->addLayout(patHead);
    patientList = named(new QListWidget(patBox), "PaciensLB");
    // Extended selection lets Shift and Ctrl pick several patients; the shared actions below work
    // on the selection.
    patientList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    patLayout->addWidget(patientList);
    auto *ekgBox = new QWidget(listSplitter);
    auto *ekgLayout = new QVBoxLayout(ekgBox);
    ekgLayout->setContentsMargins(0, 0, 0, 0);
    auto *ekgHead = new QHBoxLayout;
    recordingCountLabel = named(new QLabel(QStringLiteral("0"), ekgBox), "ekgdblabel");
    ekgHead->addStretch();
    ekgHead->addWidget(recordingCountLabel);
    ekgLayout->addLayout(ekgHead);
    recordingList = named(new QListWidget(ekgBox), "EkgLB");
    recordingList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ekgLayout->addWidget(recordingList);
    listLayout->addWidget(listSplitter);

    patientPopup = named(new QMenu(patientList), "PaciensPopup");
    recordingPopup = named(new QMenu(recordingList), "EkgPopup");
    // Patient pop-up only; it is added before the shared items, so it heads that menu.
    rawExportAction = named(patientPopup->addAction(QStringLiteral("Adatok exportálása Vistu file-ba")),
                              "Exporttovistudump", "TMenuItem");
    // The mail and PDF items act on whatever the two lists select: one set of
    // actions in both pop-ups.
    mailJpgAction = named(new QAction(QStringLiteral("Adatok küldése levélben (jpg)"), patientPopup),
                                   "Adatokkldselevlbenjpg1", "TMenuItem");
    mailPdfAction = named(new QAction(QStringLiteral("Adatok küldése levélben (pdf)"), patientPopup),
                                   "Adatokkldselevlbenpdf1", "TMenuItem");
    exportPdfAction = named(new QAction(QStringLiteral("Adatok exportálása PDF-be"), patientPopup),
                                  "AdatokexportlsaPDFbe1", "TMenuItem");
    mailArchiveAction = named(new QAction(QStringLiteral("Adatok küldése levélben (Vistu adat)"), patientPopup),
                                "Adatokkldselevlben1", "TMenuItem");
    // One QAction may sit in several menus, and triggering it from either pop-up fires the same
    // signal. Each is owned by patientPopup, its parent.
    for (QMenu *m : {patientPopup, recordingPopup})
        m->addActions({mailArchiveAction, mailJpgAction, mailPdfAction, exportPdfAction});
    // These two go into the recording pop-up after the shared items.
    moveToPatientAction = named(recordingPopup->addAction(QStringLiteral("Adatok átvitele másik pácienshez")),
                                        "Adatoktvitelemsikpcienshez1", "TMenuItem");
    writeRecordingFileAction = named(recordingPopup->addAction(QStringLiteral("Ekg file kiírása")), "Ekgfilekirasa1", "TMenuItem");
    // With CustomContextMenu a right click only emits customContextMenuRequested; nothing here
    // opens the pop-ups, so showing them is left to whatever handles that signal.
    patientList->setContextMenuPolicy(Qt::CustomContextMenu);
    recordingList->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *right = new QWidget(mainSplitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(2, 2, 2, 2);
    patientFields = named(new QFrame(right), "Panel8");
    patientFields->setFrameShape(QFrame::StyledPanel);
    patientFields->setMinimumHeight(420);
    // Rows start at y 6 and step 30 for each 24-high field: name 6, first name 36, mother's name
    // 66, birth date 96, sex 126, TAJ 156, height 186, weight 216, doctor 246. The 100-high
    // anamnesis then sits at 276, which leaves y at 382.
    int y = 6;
    nameEdit = field(patientFields, y, "DBE_name", QStringLiteral("Név"), new QLineEdit(patientFields));
    nameEdit->setMaxLength(100);
    firstNameEdit = field(patientFields, y, "dbe_kernev", QStringLiteral("Keresztnév"), new QLineEdit(patientFields));
    firstNameEdit->setMaxLength(50);
    motherNameEdit = field(patientFields, y, "DBE_anyja", QStringLiteral("Anyja neve"), new QLineEdit(patientFields), 24,
                           &motherNameLabel);
    motherNameEdit->setMaxLength(100);
    birthDateEdit = field(patientFields, y, "Dbe_date", QStringLiteral("Született"), new QDateEdit(patientFields));
    birthDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    sexCombo = field(patientFields, y, "dbe_sex2", QStringLiteral("Neme"), new QComboBox(patientFields));
    setComponentClass(sexCombo, "TRxDBComboBox");
    sexCombo->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
    // Index -1 shows no choice until a record sets one.
    sexCombo->setCurrentIndex(-1);
    // Not placed by field(): it gets no caption, no geometry and no row, so `y` does not move.
    storedSexCombo = named(new QComboBox(patientFields), "dbe_sex", "TRxDBComboBox");
    // Only its index is stored ("F", "N"); its items are what a language
    // file translates and the visible choice then shows.
    storedSexCombo->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
    storedSexCombo->hide();
    tajEdit = field(patientFields, y, "dbe_taj", QStringLiteral("TAJ szám"), new QLineEdit(patientFields), 24,
                    &tajLabel);
    heightEdit = field(patientFields, y, "dbe_magas", QStringLiteral("Magasság"), new QSpinBox(patientFields));
    // Group separators show large values in thousands, as the locale groups them.
    heightEdit->setRange(0, 999999);
    heightEdit->setGroupSeparatorShown(true);
    weightEdit = field(patientFields, y, "dbe_suly", QStringLiteral("Súly"), new DecimalSpinBox(patientFields));
    weightEdit->setRange(0, 500);
    weightEdit->setDecimals(2);
    doctorEdit = field(patientFields, y, "dbe_doktor", QStringLiteral("Orvos"), new QLineEdit(patientFields));
    doctorEdit->setMaxLength(100);
    anamnesisEdit = field(patientFields, y, "dbe_diagnozis", QStringLiteral("Anamnezis"),
                          new QPlainTextEdit(patientFields), 100, &anamnesisLabel);
    named(anamnesisLabel, "AnamnezisLabel", "TLabel");
    opinionLabel = named(new QLabel(QStringLiteral("Orvosi vélemény"), patientFields), "VelemenyLabel", "TLabel");
    // Two words wider than the label column: they take two lines beside the
    // box rather than a cut last letter, and so does a language file's text.
    opinionLabel->setWordWrap(true);
    opinionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At y 382 + 3, level with the opinion box, and 54 high so two wrapped lines fit.
    opinionLabel->setGeometry(4, y + 3, FieldLabelWidth, 54);
    opinionLabel->hide();
    recordingCodeEdit = named(new QLineEdit(patientFields), "dbe_ekgcode");
    recordingCodeEdit->hide();
    opinionEdit = named(new QPlainTextEdit(patientFields), "dbe_comment");
    // The viewer edits and stores the opinion; here it is only shown.
    opinionEdit->setReadOnly(true);
    opinionEdit->setGeometry(FieldLeft, y, 220, 60);
    opinionEdit->hide();
    // The panel holds the opinion box whole under the anamnesis.
    patientFields->setMinimumHeight(std::max(patientFields->minimumHeight(), y + 60 + 6));
    // Four hidden line edits with no caption or geometry: they only hold values under their names.
    for (auto [ptr, name] : std::initializer_list<std::pair<QLineEdit **, const char *>>{
             {&displayNameEdit, "DBE_becenev"}, {&displayName2Edit, "DBE_becenev2"},
             {&patientCodeEdit, "dbe_code"}, {&patientHeaderEdit, "dbe_header"}}) {
        *ptr = named(new QLineEdit(patientFields), name);
        (*ptr)->hide();
    }
    rightLayout->addWidget(patientFields);

    mobilePanel = named(new QFrame(right), "MobilPanel");
    screeningPages = named(new QTabWidget(right), "PageControl1");
    rightLayout->addWidget(mobilePanel);
    rightLayout->addWidget(screeningPages);

    // The debug memo, check boxes and buttons are added to the layout even when hidden, as
    // studyCheck and setupWizardButton are.
    debugMemo = named(new QPlainTextEdit(right), "Memo1");
    debugMemo->setReadOnly(true);
    rightLayout->addWidget(debugMemo);
    auto *debugRow = new QHBoxLayout;
    debugCheck = named(new QCheckBox(QStringLiteral("Debug"), right), "cb_debug", "TCheckBox");
    dumpCheck = named(new QCheckBox(QStringLiteral("Dump"), right), "cb_dump", "TCheckBox");
    realtimePacketCheck = named(new QCheckBox(QStringLiteral("RTPKG"), right), "cb_Realtime", "TCheckBox");
    debugRow->addWidget(debugCheck);
    debugRow->addWidget(dumpCheck);
    debugRow->addWidget(realtimePacketCheck);
    studyCheck = named(new QCheckBox(QStringLiteral("Study"), right), "cb_study", "TCheckBox");
    studyCheck->setEnabled(false);
    studyCheck->hide();
    debugRow->addWidget(studyCheck);
    // Slot 5 is skipped, so debugChecks[0] and debugChecks[5] stay null and any loop over the
    // array must test for that.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) {
        debugChecks[i] = new QCheckBox(QString::number(i), right);
        debugChecks[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i));
        setComponentClass(debugChecks[i], "TCheckBox");
        debugRow->addWidget(debugChecks[i]);
    }
    // The firmware and media upload buttons are made here but go on the row below.
    olderImportButton = named(new QPushButton(QStringLiteral("Import"), right), "Button4", "TButton");
    makeLanguageButton = named(new QPushButton(QStringLiteral("MakeLNG"), right), "Button1", "TButton");
    uploadFirmwareButton = named(new QPushButton(QStringLiteral("upload firmware"), right), "Button2", "TButton");
    uploadMediaButton = named(new QPushButton(QStringLiteral("upload medai"), right), "Button3", "TButton");
    debugRow->addWidget(olderImportButton);
    debugRow->addWidget(makeLanguageButton);
    setupWizardButton = named(new QPushButton(QStringLiteral("light"), right), "BitBtn1", "TBitBtn");
    setupWizardButton->hide();
    debugRow->addWidget(setupWizardButton);
    rightLayout->addLayout(debugRow);
    // The upload buttons on a row of their own: the panel keeps its width.
    auto *uploadRow = new QHBoxLayout;
    uploadRow->addWidget(uploadFirmwareButton);
    uploadRow->addWidget(uploadMediaButton);
    uploadRow->addStretch();
    rightLayout->addLayout(uploadRow);
    rightLayout->addStretch();

    // Stretch 1 gives the splitter all the height that the fixed 48-pixel tool bar leaves.
    outer->addWidget(mainSplitter, 1);
    window->setCentralWidget(central);

    // Menus.
    QMenuBar *bar = window->menuBar();
    programMenu = named(bar->addMenu(QStringLiteral("Progra&m")), "Program1", "TMenuItem");
    exitAction = named(programMenu->addAction(QStringLiteral("&Kilépés")), "Kilepes1", "TMenuItem");
    patientsMenu = named(bar->addMenu(QStringLiteral("&Páciensek")), "Pciensek1", "TMenuItem");
    newPatientAction = named(patientsMenu->addAction(QStringLiteral("Új páciens")), "jpciens1", "TMenuItem");
    editPatientAction = named(patientsMenu->addAction(QStringLiteral("Páciens adatainak módosítása")),
                              "Pciensadatainakmdostsa1", "TMenuItem");
    deletePatientAction = named(patientsMenu->addAction(QStringLiteral("Páciens adatainak törlése")),
                           "PaciensTorles1", "TMenuItem");
    deleteDataAction = named(patientsMenu->addAction(QStringLiteral("Adatok törlése")), "AdatokTorlese1", "TMenuItem");
    uploadToServerAction = named(patientsMenu->addAction(QStringLiteral("Adatok felküldése szerverre")),
                                     "Adatokfelkldseszerverre1", "TMenuItem");
    // The upload acts on the recording list's selection: in both pop-ups too.
    for (QMenu *m : {patientPopup, recordingPopup})
        m->addAction(uploadToServerAction);
    patientsMenu->addSeparator();
    patientExportAction = named(patientsMenu->addAction(QStringLiteral("Páciens adatainak exportja")),
                                     "Pciensadatainakexportja1", "TMenuItem");
    patientImportAction = named(patientsMenu->addAction(QStringLiteral("Páciens adatainak importja")),
                                     "Pciensadatainakimportja1", "TMenuItem");
    archiveExportAction = named(patientsMenu->addAction(QStringLiteral("Teljes adatbázis archiválása")),
                                     "Teljesadatbzisarchivlsa1", "TMenuItem");
    archiveRestoreAction = named(patientsMenu->addAction(QStringLiteral("Teljes adatbázis visszaállítása")),
                                       "Teljesadatbzisvisszalltsa1", "TMenuItem");
    patientsMenu->addSeparator();
    screeningExportAction = named(patientsMenu->addAction(QStringLiteral("RUV adatexport XLS/CSV")), "KIDXLSExportMenu", "TMenuItem");
    screeningStatistics1Action = named(patientsMenu->addAction(QStringLiteral("RUV statisztika 1 (XLS)")),
                                "KIDstatisztika1XLS1", "TMenuItem");
    screeningStatistics2Action = named(patientsMenu->addAction(QStringLiteral("RUV statisztika 2 Study  (XLS)")),
                                "KIDstatisztika2XLS1", "TMenuItem");
    screeningStatistics2TestAction = named(patientsMenu->addAction(QStringLiteral("RUV statisztika 2 Study  (XLS) test")),
                                    "KIDstatisztika2XLStest1", "TMenuItem");
    recorderMenu = named(bar->addMenu(QStringLiteral("&Vistu")), "Vistu1", "TMenuItem");
    powerOffAction = named(recorderMenu->addAction(QStringLiteral("Kikapcsolás")), "Kikapcsols1", "TMenuItem");
    recorderDebugMenu = named(bar->addMenu(QStringLiteral("Vistu2")), "Vistu21", "TMenuItem");
    communicationMenu = named(bar->addMenu(QStringLiteral("Kommunikáció")), "Kommunikci1", "TMenuItem");
    helpMenu = named(bar->addMenu(QStringLiteral("&Súgó")), "Help1", "TMenuItem");
    helpAction = named(helpMenu->addAction(QStringLiteral("A &program használata")),
                               "Aprogramhasznlata1", "TMenuItem");
    aboutAction = named(helpMenu->addAction(QStringLiteral("&Névjegy")), "Aprogramrl1", "TMenuItem");

    // Three labels: panel 0 takes stretch 1 and all spare width, while panels 1 and 2 keep minimum
    // widths of 200 and 120.
    statusLine = named(window->statusBar(), "StatusBar1");
    for (int i = 0; i < 3; ++i) {
        statusPanel[i] = new QLabel(statusLine);
        statusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusLine->addWidget(statusPanel[i], i == 0 ? 1 : 0);
    }
    statusPanel[1]->setMinimumWidth(200);
    statusPanel[2]->setMinimumWidth(120);
    // Parented to the central widget but in no layout, and hidden.
    versionView = named(new VersionView(central), "VersionView1");
    versionView->hide();

    // The lists keep their sizes when the window grows: the lower list and
    // the fields take the difference.
    listSplitter->setStretchFactor(0, 0);
    listSplitter->setStretchFactor(1, 1);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);
    // Initial widths: split2 for the lists and the rest of the design width for the fields.
    mainSplitter->setSizes({MainWindowDesign::split2, MainWindowDesign::Width - MainWindowDesign::split2});
    // Places the right-hand buttons for the tool bar's width at this moment; applyButtonGlyphs
    // then runs once every button exists.
    layoutToolBar();
    applyButtonGlyphs(window);
}

// Anchors the buttons from the right edge `w`: exit at w-60, delete at w-250, edit 46 further at
// w-204 and new patient at w-158. Save and cancel take the spots of edit and new patient. With w
// 800 they land at 740, 550, 596 and 642. The buttons are 44 wide, so neighbours are 2 pixels
// apart.
void MainWindowUi::layoutToolBar()
{
    const int w = toolBar->width();
    exitButton->move(w - 60, exitButton->y());
    deleteButton->move(w - 250, deleteButton->y());
    editButton->move(deleteButton->x() + 46, editButton->y());
    newPatientButton->move(editButton->x() + 46, newPatientButton->y());
    saveButton->move(editButton->x(), saveButton->y());
    cancelButton->move(newPatientButton->x(), cancelButton->y());
    // The buttons were made at y 0; each is moved to y 4, the row of the left-hand buttons.
    for (QToolButton *b : {exitButton, deleteButton, editButton, newPatientButton, saveButton, cancelButton})
        b->move(b->x(), 4);
}

// Fields start at x 98, so a width of the panel minus 100 leaves a 2-pixel margin: a 400-wide
// panel gives 300-wide doctor, anamnesis and opinion boxes. Heights stay as setupUi set them, and
// the other fields keep 220.
void MainWindowUi::layoutPatientFields()
{
    const int w = patientFields->width() - 100;
    for (QWidget *f : {static_cast<QWidget *>(doctorEdit), static_cast<QWidget *>(anamnesisEdit),
                       static_cast<QWidget *>(opinionEdit)})
        f->resize(w, f->height());
}

} // namespace sirmon
