/*
 * Hosts the recording viewer window: the tab pages, the toolbar, the opinion editor and the
 * statement clicks, plus the report writers that draw the same content off screen. The static
 * openers build a window, load recordings into its RecordingModel and either show it or delete it;
 * applyLoad then copies the load's patient data and page plan into the window. fillParameters is
 * the central refresh: it redraws the cached report image through redraw and refills the parameter
 * grid, memo and statement list. The `ready` and `m_hiddenMode` flags gate all drawing, and
 * `m_editing`, `opinionEdited` and `m_switching` together keep the opinion page's edit state
 * consistent across tab switches. reportSource gathers what the window shows so the JPEG, PDF and
 * print paths use the same data.
 */
#include "viewer/ui/viewerwindow.h"

#include "core/dberror.h"
#include "core/dialogstart.h"
#include "core/ui/accentrows.h"
#include "core/ui/buttonglyphs.h"
#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/debuglog.h"
#include "core/texttables.h"
#include "core/windowpos.h"
#include "core/codepage.h"
#include "core/spreadsheet/xlsinstances.h"
#include "core/ui/helpdisplay.h"
#include "core/ui/jpegwriter.h"
#include "core/ui/printerprovider.h"
#include "core/ui/language.h"
#include "core/ui/wincolor_qt.h"
#include "viewer/measurementviews.h"
#include "viewer/questionnairememo.h"
#include "viewer/reportcontent.h"
#include "viewer/statementedit.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerstate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sirmon {

// A plain area that paints itself through a callback.
class PaintBox : public QWidget
{
public:
    using Painter = std::function<void(QPainter &, QSize)>;
    // The callback runs on every paint event and gets the box's current size, so what is drawn
    // follows each resize.
    PaintBox(QWidget *parent, Painter painter) : QWidget(parent), m_painter(std::move(painter))
    {
        // Qt does not erase the area before painting, so every callback must fill the whole box
        // itself; each one here starts with fillRect in the background colour.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Paints nothing of its own: the whole content comes from the callback passed in at
    // construction.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_painter(p, size());
    }

private:
    Painter m_painter;
};

namespace {

// Draws statementList's tagged items: "<b>" ... "</b>" bold, "<c:yellow>" and
// "<c:red>" colour the rest of the item.
class TaggedItemDelegate : public AccentRowDelegate
{
public:
    using AccentRowDelegate::AccentRowDelegate;
    // The style draws the row's background with the text removed; then each parsed run is drawn by
    // hand, left to right, in its own weight and colour.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString item = opt.text;
        // Without clearing the text, the style would also draw the raw item with its tags under
        // the coloured runs.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        p->save();
        // The runs start 3 pixels in from the row's left edge, and each run advances x by its own
        // width so the next one follows straight on.
        int x = opt.rect.left() + 3;
        for (const TaggedRun &run : parseTaggedItem(item)) {
            // Bold is set per run from the row's font, so a "<b>" run changes only its own text.
            QFont f = opt.font;
            f.setBold(run.bold);
            p->setFont(f);
            // The list is disabled, but its statements must stay readable on
            // its grey: plain text in the normal text colour, and a yellow
            // dark enough to read there.
            QColor c = opt.palette.color(QPalette::Active, QPalette::Text);
            if (run.colour == TaggedRun::Yellow)
                c = QColor(0xC8, 0xA0, 0x00);
            else if (run.colour == TaggedRun::Red)
                c = QColor(0xFF, 0x00, 0x00);
            p->setPen(c);
            const QFontMetrics fm(f);
            // The box is one pixel wider than the run's advance so the last glyph is not clipped.
            p->drawText(QRect(x, opt.rect.top(), fm.horizontalAdvance(run.text) + 1, opt.rect.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, run.text);
            x += fm.horizontalAdvance(run.text);
        }
        // Puts back the font and pen changed inside the loop, so the next row starts from the
        // view's own painter state.
        p->restore();
    }
};

// The hourglass for the time of a refill.
class BusyCursor
{
public:
    // Every construction pushes one override cursor and every destruction pops it; copying is
    // deleted so one object never restores twice.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The settings section that holds the viewer's window position and its flags.
const QString OfflineSection = QStringLiteral("Offline");
// The default window position and size; when the area is not yet laid out, the drawing code also
// falls back to these sizes less a margin.
constexpr int DesignLeft = 293, DesignTop = 38, DesignWidth = 705, DesignHeight = 541;

// Makes one flat toolbar button, names it, sets its hint and appends it to the toolbar layout in
// call order, so the order of these calls is the button order.
QToolButton *toolButton(QWidget *parent, QLayout *layout, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    setComponentClass(b, "TRxSpeedButton");
    b->setToolTip(hint);
    b->setAutoRaise(true);
    layout->addWidget(b);
    return b;
}

// The four pages that ReportPainter draws; the 3D page is handled separately, so the callers add
// it where it applies.
bool isCurvePage(ViewerPage p)
{
    return p == ViewerPage::Report || p == ViewerPage::Chest || p == ViewerPage::Raw || p == ViewerPage::Rhythm;
}

} // namespace

// Without a database argument the window uses appDatabase, so openOlderFamily and createHidden
// still get one.
ViewerWindow::ViewerWindow(QWidget *owner, ViewerHost *host, Database *db)
    : QWidget(owner, Qt::Window), m_model(std::make_unique<RecordingModel>()), m_owner(owner), m_host(host),
      m_db(db ? db : appDatabase)
{
    // ModalDialogActive is held true while the window is built and then set back to the value it
    // had before, so the build does not change it.
    const bool wasModal = ModalDialogActive;
    ModalDialogActive = true;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("OffLineForm"));
    m_model->useDUMCNR = UseDUMCNR;
    ViewerGain = 1.0;
    // Any stored paper speed other than 2 becomes 1; the button and key handlers also only ever
    // toggle between these two values.
    paperSpeed = PaperSpeed == 2 ? 2 : 1;
    buildUi();
    readSettings();
    // From here on redraw and paintBox are allowed to draw; before this they return at once.
    ready = true;
    setCurrentPage(ViewerPage::Report);
    // The filter is installed on the whole application, so it sees the events of every widget;
    // eventFilter keeps only those of this window, and the destructor removes the filter.
    qApp->installEventFilter(this);
    applyButtonGlyphs(this);
    ModalDialogActive = wasModal;
}

ViewerWindow::~ViewerWindow()
{
    qApp->removeEventFilter(this);
}

void ViewerWindow::buildUi()
{
    // The layout has no margins, so the toolbar and the tab pages reach the window's edges.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QWidget(this);
    auto *tb = new QHBoxLayout(m_toolbar);
    tb->setContentsMargins(2, 2, 2, 2);
    exitButton = toolButton(m_toolbar, tb, "ExitBtn", QStringLiteral("Vissza"), QStringLiteral("Vissza a főprogramhoz"));
    printButton = toolButton(m_toolbar, tb, "PrintBtn", QStringLiteral("Nyomtatás"), QStringLiteral("Nyomtatás"));
    viewTypeButton = toolButton(m_toolbar, tb, "ViewTypeBtn", QStringLiteral("Nézet"),
                             QStringLiteral("Nézetváltás (szöveg/táblázat)"));
    saveTableButton = toolButton(m_toolbar, tb, "SaveTxtBtn", QStringLiteral("Mentés"),
                            QStringLiteral("Paraméterek rögzítése lemezen szöveg vagy Excel formátumban "));
    zoomButton = toolButton(m_toolbar, tb, "ZoomBtn", QStringLiteral("Nagyítás"), QStringLiteral("Nagyítás ki/be"));
    referenceButton = toolButton(m_toolbar, tb, "RefBtn", QStringLiteral("ref"), QStringLiteral("Referenciagörbe ki/bekapcsolása"));
    referenceButton->setCheckable(true);
    storeButton = toolButton(m_toolbar, tb, "ReferenciaOKBtn", QStringLiteral("Tárol"), QStringLiteral("Felvétel tárolása"));
    measurementCheckButton = toolButton(m_toolbar, tb, "merogomb", QStringLiteral("Mérés"), QStringLiteral("Meres hitelesitese"));
    paperSpeedButton = toolButton(m_toolbar, tb, "elteritesbtn", QStringLiteral("mm/s"), QStringLiteral("Eltérítés váltása"));
    openTestFileButton = toolButton(m_toolbar, tb, "OpenBtn", QStringLiteral("Open"), QString());
    buildVcgToolbar(tb);
    tb->addStretch(1);
    // These buttons start disabled or hidden; applyPageRules, applyLoad and readSettings turn them
    // on where they apply.
    viewTypeButton->setEnabled(false);
    saveTableButton->setEnabled(false);
    referenceButton->setEnabled(false);
    storeButton->setVisible(false);
    measurementCheckButton->setVisible(false);
    openTestFileButton->setVisible(false);
    outer->addWidget(m_toolbar);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // The tabs sit below the pages.
    m_pages->setTabPosition(QTabWidget::South);
    outer->addWidget(m_pages, 1);

    // Each page widget is stored under its ViewerPage number in m_pageWidgets; pageOfIndex and
    // page() rely on this to map tab indexes back to pages.
    auto addPage = [&](ViewerPage which, const char *name, const QString &caption) {
        auto *w = new QWidget(m_pages);
        w->setObjectName(QString::fromLatin1(name));
        setComponentClass(w, "TTabSheet");
        m_pageWidgets[static_cast<int>(which)] = w;
        m_pages->addTab(w, caption);
        return w;
    };
    auto fill = [](QWidget *page, QWidget *content) {
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(content);
    };

    QWidget *report = addPage(ViewerPage::Report, "TS_grafikon", QStringLiteral("Görbék"));
    // The report page only shows m_offImg, the image redraw made; it does not draw the report live
    // like the other curve pages.
    m_reportBox = new PaintBox(report, [this](QPainter &p, QSize s) {
        p.fillRect(QRect(QPoint(0, 0), s), qColorFromWin(BgColor));
        p.drawImage(0, 0, m_offImg);
    });
    m_reportBox->setObjectName(QStringLiteral("off_img"));
    m_reportBox->setMouseTracking(true);
    fill(report, m_reportBox);
    QWidget *chest = addPage(ViewerPage::Chest, "TS_Grafikon2", QStringLiteral("V1,V2,V3,V4,V5,V6"));
    // The chest, raw and rhythm boxes draw live through paintBox; the number passed (0, 1 or 2)
    // selects the routine and the m_out entry it fills.
    m_chestBox = new PaintBox(chest, [this](QPainter &p, QSize s) { paintBox(p, s, 0); });
    fill(chest, m_chestBox);
    QWidget *raw = addPage(ViewerPage::Raw, "ts_grafikon3", QStringLiteral("2 sec nyers EKG"));
    m_rawBox = new PaintBox(raw, [this](QPainter &p, QSize s) { paintBox(p, s, 1); });
    fill(raw, m_rawBox);
    QWidget *rhythm = addPage(ViewerPage::Rhythm, "ts_ritmus", QStringLiteral("Ritmus"));
    m_rhythmBox = new PaintBox(rhythm, [this](QPainter &p, QSize s) { paintBox(p, s, 2); });
    fill(rhythm, m_rhythmBox);

    QWidget *params = addPage(ViewerPage::Params, "TS_Params", QStringLiteral("Paraméterek"));
    auto *pl = new QGridLayout(params);
    pl->addWidget(new QLabel(QStringLiteral("Név"), params), 0, 0);
    m_nameLabel = new QLabel(params);
    pl->addWidget(m_nameLabel, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("EKG dátuma"), params), 1, 0);
    m_dateLabel = new QLabel(params);
    pl->addWidget(m_dateLabel, 1, 1);
    setComponentClass(pl->itemAtPosition(0, 0)->widget(), "TLabel", "Label1");
    setComponentClass(pl->itemAtPosition(1, 0)->widget(), "TLabel", "Label2");
    // The grid and the memo share one layout cell and only one of them is visible at a time;
    // viewTypeButton swaps them.
    m_grid = new QTableWidget(9, 13, params);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    // Row 0 and column 0 are the grid's own fixed lines.
    m_grid->horizontalHeader()->setVisible(false);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pl->addWidget(m_grid, 2, 0, 1, 2);
    m_parametersMemo = new QPlainTextEdit(params);
    m_parametersMemo->setObjectName(QStringLiteral("Memo1"));
    m_parametersMemo->setReadOnly(true);
    // A fixed-width font keeps the memo's columns of parameters lined up.
    m_parametersMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_parametersMemo->setVisible(false);
    pl->addWidget(m_parametersMemo, 2, 0, 1, 2);
    pl->setRowStretch(2, 1);
    pl->setColumnStretch(1, 1);

    QWidget *diag = addPage(ViewerPage::Diagnosis, "TS_DIAGNOSIS", QStringLiteral("Diagnózis"));
    m_statementList = new QListWidget(diag);
    m_statementList->setObjectName(QStringLiteral("diagLB"));
    m_statementList->setEnabled(false);
    m_statementList->setItemDelegate(new TaggedItemDelegate(m_statementList));
    fill(diag, m_statementList);

    QWidget *quest = addPage(ViewerPage::Questionnaire, "ts_kerdoiv", QStringLiteral("Kérdőív"));
    m_questionnaire = new QPlainTextEdit(quest);
    m_questionnaire->setReadOnly(true);
    fill(quest, m_questionnaire);

    QWidget *opinion = addPage(ViewerPage::Opinion, "Adatok", QStringLiteral("Vélemény"));
    m_opinionPicture = new PaintBox(opinion, [this](QPainter &p, QSize s) {
        p.fillRect(QRect(QPoint(0, 0), s), qColorFromWin(BgColor));
        p.drawImage(0, 0, m_offImgOpinion);
    });
    m_opinionPicture->setObjectName(QStringLiteral("off_img_velemeny"));
    m_opinionPicture->setMouseTracking(true);
    fill(opinion, m_opinionPicture);
    // The memo and its buttons are children of the picture, not of a layout; placeOpinionMemo puts
    // them over the opinion area after each drawing.
    m_opinionMemo = new QPlainTextEdit(m_opinionPicture);
    m_opinionMemo->setObjectName(QStringLiteral("dbm_velemeny"));
    QPalette pal = m_opinionMemo->palette();
    pal.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));
    m_opinionMemo->setPalette(pal);
    m_okBtn = new QPushButton(QStringLiteral("OK"), m_opinionPicture);
    m_okBtn->setObjectName(QStringLiteral("ekgokbtn"));
    setComponentClass(m_okBtn, "TBitBtn");
    m_cancelBtn = new QPushButton(QStringLiteral("Mégsem"), m_opinionPicture);
    m_cancelBtn->setObjectName(QStringLiteral("ekgcancelbtn"));
    setComponentClass(m_cancelBtn, "TBitBtn");
    m_editBtn = new QPushButton(QStringLiteral("Szerkeszt"), m_opinionPicture);
    m_editBtn->setObjectName(QStringLiteral("ekgeditbtn"));
    setComponentClass(m_editBtn, "TBitBtn");
    // The OK and cancel buttons stay off until beginEditing starts an edit.
    m_okBtn->setEnabled(false);
    m_cancelBtn->setEnabled(false);
    m_editBtn->setVisible(false);

    QWidget *threeD = addPage(ViewerPage::ThreeD, "ts_3d", QStringLiteral("3D"));
    buildVcgPage(threeD);
    // The 3D and chest tabs start hidden; applyLoad later shows the pages the load's plan lists.
    m_pages->setTabVisible(m_pages->indexOf(threeD), false);
    m_pages->setTabVisible(m_pages->indexOf(chest), false);

    connect(exitButton, &QToolButton::clicked, this, &ViewerWindow::closeViewer);
    connect(printButton, &QToolButton::clicked, this, &ViewerWindow::print);
    // While the recording waits to be stored, "Mentés" stores it: a user who
    // saves expects the recording kept, not a table written.
    connect(saveTableButton, &QToolButton::clicked, this, [this] {
        if (storeIsDue())
            storeButton->click();
        else
            saveParameterTable();
    });
    // zoomButtonGain works out the next gain from the current one; refreshViews then redraws every
    // curve page with it.
    connect(zoomButton, &QToolButton::clicked, this, [this] {
        ViewerGain = zoomButtonGain(ViewerGain);
        refreshViews();
    });
    connect(paperSpeedButton, &QToolButton::clicked, this, [this] {
        paperSpeed = paperSpeed == 1 ? 2 : 1;
        refreshViews();
    });
    // The reference curve is part of the report drawing (refDown in reportView), so a toggle needs
    // a full refill and redraw, not just a repaint.
    connect(referenceButton, &QToolButton::toggled, this, [this] {
        fillParameters();
        m_chestBox->update();
    });
    // Swaps the grid and the text memo; the button is enabled only on the parameters page.
    connect(viewTypeButton, &QToolButton::clicked, this, [this] {
        const bool text = !m_parametersMemo->isVisible();
        m_parametersMemo->setVisible(text);
        m_grid->setVisible(!text);
    });
    connect(storeButton, &QToolButton::clicked, this, &ViewerWindow::pressStore);
    connect(measurementCheckButton, &QToolButton::clicked, this, &ViewerWindow::checkMeasurements);
    connect(openTestFileButton, &QToolButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), dialogStart(QString()), QStringLiteral("Minden file (*.*)"));
        if (!path.isEmpty())
            loadTestFile(path);
    });
    connect(m_pages, &QTabWidget::currentChanged, this, &ViewerWindow::pageChanged);
    // Only changes made while m_editing is true count as edits, so text the code itself puts into
    // the memo does not mark the opinion as edited.
    connect(m_opinionMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editing)
            opinionEdited = true;
    });
    connect(m_okBtn, &QPushButton::clicked, this, [this] { saveOpinion(); });
    connect(m_cancelBtn, &QPushButton::clicked, this, &ViewerWindow::cancelEditing);
    connect(m_editBtn, &QPushButton::clicked, this, [this] { beginEditing(); });
}

// Stored widths or heights of 100 or less fall back to the design size: for example, a stored
// width of 80 opens the window 705 wide.
void ViewerWindow::readSettings()
{
    const IniFile ini(settingsFilePath());
    const WindowPos pos = readWindowPos(ini, OfflineSection, {DesignLeft, DesignTop, DesignWidth, DesignHeight});
    setGeometry(pos.left, pos.top, pos.width > 100 ? pos.width : DesignWidth,
                pos.height > 100 ? pos.height : DesignHeight);
    // The measurement check button is shown only when the Meres key is set; writeSettings never
    // writes this key back.
    measurementCheckButton->setVisible(ini.readBool(OfflineSection, u"Meres", false));
    qonOnly = ini.readBool(OfflineSection, u"Qon", false);
    qonButton->setChecked(qonOnly);
}

// The geometry and the Qon flag go out in one batch, so the file is rewritten once rather than
// once per key.
void ViewerWindow::writeSettings()
{
    IniFile ini(settingsFilePath());
    ini.beginBatch();
    const QRect g = geometry();
    writeWindowPos(ini, OfflineSection, {g.left(), g.top(), g.width(), g.height()});
    ini.writeBool(OfflineSection, u"Qon", qonOnly);
    ini.commitBatch();
}

namespace {

// What every opener does once its load is made: the skipped rows are told, a
// load with nothing to show frees the window, anything else is shown.
bool finishOpening(ViewerWindow *form, const ViewerLoad &load)
{
    // Each skipped row is reported, even when the rest of the load opens.
    for (const QString &text : load.skipped)
        showMessageDlg(text, DialogType::Error, DialogButton::Ok);
    if (!load.ok()) {
        // A failed load deletes the window here, so the caller must return nullptr and never touch
        // `form` again.
        delete form;
        return false;
    }
    form->applyLoad(load);
    form->show();
    form->redraw();
    return true;
}

} // namespace

// Opens stored recordings by their codes; it returns nullptr when there are too many codes or when
// nothing loads.
ViewerWindow *ViewerWindow::openStored(QWidget *owner, ViewerHost *host, Database &db, const ViewerPatient &patient,
                                       const QList<qint32> &codes)
{
    // More codes than MaxViewedRecordings are refused before any window is made.
    if (codes.size() > MaxViewedRecordings) {
        showMessageDlg(MessageTable[MessageId::TooManyRecordsMax5], DialogType::Error, DialogButton::Ok);
        return nullptr;
    }
    auto *form = new ViewerWindow(owner, host, &db);
    ViewerLoad load;
    try {
        load = loadStoredRecordings(db, form->model(), patient, codes);
    } catch (const DbError &e) {
        // A database failure becomes one more skipped text, so finishOpening shows it and the load
        // as it stands decides whether the window opens.
        load.skipped << MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" ") + e.message();
    }
    if (!finishOpening(form, load))
        return nullptr;
    // The host learns the code of slot 1, the recording the window mainly shows.
    if (host)
        host->setViewedEcgCode(load.ecgCodes[1]);
    return form;
}

ViewerWindow *ViewerWindow::openJustReceived(QWidget *owner, ViewerHost *host, Database *db,
                                             std::span<const std::uint8_t> block, int kind,
                                             const ViewerPatient *patient)
{
    auto *form = new ViewerWindow(owner, host, db);
    // A just-received block has no stored time, so the current time is used as its date.
    const ViewerLoad load = loadJustReceived(form->model(), block, kind, patient, QDateTime::currentDateTime());
    return finishOpening(form, load) ? form : nullptr;
}

ViewerWindow *ViewerWindow::openOlderFamily(QWidget *owner, ViewerHost *host, std::span<const std::uint8_t> block)
{
    // No database is passed; the constructor falls back to appDatabase.
    auto *form = new ViewerWindow(owner, host, nullptr);
    const ViewerLoad load = loadOlderFamilyDownload(form->model(), block, QDateTime::currentDateTime());
    return finishOpening(form, load) ? form : nullptr;
}

// The window is never shown: with m_hiddenMode set, the drawing and filling code returns early,
// and reportSource builds its texts from the model instead of from the widgets.
ViewerWindow *ViewerWindow::createHidden(QWidget *owner)
{
    auto *form = new ViewerWindow(owner, nullptr, nullptr);
    form->m_hiddenMode = true;
    return form;
}

RecordingError ViewerWindow::parseStatisticsRecording(std::span<const std::uint8_t> block, int kind, bool has12Leads)
{
    // Parses into slot 1 of the window's own model and passes back the model's result unchanged.
    return m_model->loadAndParse(1, block, kind, has12Leads, true);
}

void ViewerWindow::applyLoad(const ViewerLoad &load)
{
    patientCode = load.patient.code;
    patientName = load.patient.name;
    birthDate = load.patient.birthDate;
    doctor = load.patient.doctor;
    diagnosis = load.patient.diagnosis;
    recordDate = load.recordDate;
    setWindowTitle(load.caption);
    ecgCodes = load.ecgCodes;
    pcFlags = load.pcFlags;
    isReference = load.isReference;
    hasReference = load.hasReference;
    recordCount = load.recordCount;
    notStored = load.notStored;
    m_opinionText = load.opinion;
    // The loader read the opinion of a stored recording, so that read is counted along with the
    // ones readComment makes.
    if (load.opinionLoaded && ecgCodes[1] > 0)
        ++commentQueries;
    m_plan = load.pages;
    storeButton->setVisible(load.storeButton);
    // Run once here so the buttons follow the store button's new visibility, and again below once
    // the plan's page is current.
    applyPageRules();
    m_nameLabel->setText(patientName);
    m_dateLabel->setText(formatDateTimeStr(recordDate));
    fillQuestionnaire();

    const bool wasReady = ready;
    // With ready false, a tab switch to the Opinion page does not start editing here, and the
    // drawing code does nothing until the single fillParameters at the end.
    ready = false;   // one drawing after everything is set, not one per page switch
    // Tab visibility comes from the plan, indexed by ViewerPage in the same order as
    // m_pageWidgets.
    for (int i = 0; i < ViewerPageCount; ++i)
        m_pages->setTabVisible(m_pages->indexOf(m_pageWidgets[i]), m_plan.visible[i]);
    m_pages->setTabText(m_pages->indexOf(page(ViewerPage::Report)), m_plan.reportCaption);
    m_pages->setTabText(m_pages->indexOf(page(ViewerPage::Raw)), m_plan.rawCaption);
    paperSpeedButton->setEnabled(m_plan.paperSpeedEnabled);
    m_opinionMemo->setPlainText(m_opinionText);
    setCurrentPage(m_plan.active);
    ready = wasReady;
    applyPageRules();
    fillParameters();
}

void ViewerWindow::fillQuestionnaire()
{
    if (!m_model->questionnaireShown) {
        m_questionnaire->clear();
        return;
    }
    // Replaced on every parse: a reloaded file must not repeat the lines.
    m_questionnaire->setPlainText(questionnaireMemoLines(m_model->questionnaireAnswers, patientName, recordDate,
                                                         QDateTime::currentDateTime())
                                      .join(QLatin1Char('\n')));
}

// Collects the window's current display state for ReportPainter and for the reports.
ReportView ViewerWindow::reportView() const
{
    ReportView v;
    v.gain = ViewerGain;
    v.paperSpeed = paperSpeed;
    // The reference curve is drawn only when the button is checked and a reference exists.
    v.refDown = referenceButton->isChecked() && hasReference;
    v.hasReference = hasReference;
    v.isReference = isReference;
    v.notStored = notStored;
    // A count below 1 is raised to 1, so the painter always gets at least one recording.
    v.recordCount = recordCount < 1 ? 1 : recordCount;
    // An unstored recording has no stored opinion, so its drawing shows none.
    v.opinion = notStored ? QString() : m_opinionText;
    v.pcFlags = pcFlags;
    return v;
}

// The call count goes up even in hidden mode, where nothing else happens.
void ViewerWindow::fillParameters()
{
    ++fillParametersCount;
    if (m_hiddenMode)
        return;
    {
        // The wait cursor stays only for the scope of this block and is popped before the cursors
        // are reset below.
        BusyCursor busy;
        redraw();
        m_chestBox->update();
        m_rawBox->update();
        m_nameLabel->setText(patientName);
        m_dateLabel->setText(formatDateTimeStr(recordDate));

        // The memo and the grid are both built from one ParameterText, so the text view and the
        // table show the same values.
        const ParameterText t =
            makeParameterText(*m_model, m_model->slotAttr[1] != 0, patientName, recordDate, clock());
        m_parametersMemo->setPlainText(t.memo.join(QLatin1Char('\n')));
        // clearContents deletes the old items, and the row count is set to the text's rows;
        // columns beyond the grid's 13 are dropped.
        m_grid->clearContents();
        m_grid->setRowCount(int(t.grid.size()));
        for (int r = 0; r < t.grid.size(); ++r)
            for (int c = 0; c < t.grid[r].size() && c < m_grid->columnCount(); ++c)
                m_grid->setItem(r, c, new QTableWidgetItem(t.grid[r][c]));
        m_grid->resizeColumnsToContents();
        m_grid->resizeRowsToContents();

        m_statementList->clear();
        // The statement list always shows slot 1, marked with the model's yellow and red alarms.
        m_statementList->addItems(statementListItems(m_model->slotRecordings[1], m_model->yellowAlarms, m_model->redAlarms));
    }
    // A hand left over from the pointer over a statement goes with the fill.
    m_reportBox->unsetCursor();
    m_opinionPicture->unsetCursor();
}

void ViewerWindow::checkMeasurements()
{
    // An empty failure text means every measurement passed, which shows an information dialog
    // instead of an error.
    const QString failures = measurementCheckFailures(*m_model, MeasCheckLimits);
    showMessageDlg(measurementCheckMessage(failures), failures.isEmpty() ? DialogType::Information : DialogType::Error,
                   DialogButton::Ok);
}

QWidget *ViewerWindow::reportPicture() const { return m_reportBox; }
QWidget *ViewerWindow::opinionPicture() const { return m_opinionPicture; }

// Every branch returns false, so the picture widget still receives the mouse event after the
// statement handling here.
bool ViewerWindow::pictureMouse(QWidget *picture, QEvent *event)
{
    auto *e = static_cast<QMouseEvent *>(event);
    const QPoint pos = e->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The press position is kept so that statementClick can compare it with the release.
        m_mouseDownPos = pos;
        return false;
    case QEvent::MouseMove:
        // The cursor follows the statement regions left by the last drawing; Unchanged keeps
        // whatever cursor is already set.
        switch (cursorOverStatements(output().statementRegions, pos.x(), pos.y())) {
        case StatementCursor::Hand: picture->setCursor(Qt::PointingHandCursor); break;
        case StatementCursor::Default: picture->unsetCursor(); break;
        case StatementCursor::Unchanged: break;
        }
        return false;
    case QEvent::MouseButtonRelease:
        statementClick(e);
        return false;
    default:
        return false;
    }
}

// Turns a press and release into a StatementClick and carries out what routeStatementClick decides
// from the regions.
void ViewerWindow::statementClick(QMouseEvent *release)
{
    const QPoint pos = release->position().toPoint();
    StatementClick c;
    c.pressX = m_mouseDownPos.x();
    c.pressY = m_mouseDownPos.y();
    c.releaseX = pos.x();
    c.releaseY = pos.y();
    c.rightButton = release->button() == Qt::RightButton;
    // A statement counts as stored only for a saved recording with a positive code and a database
    // at hand.
    c.stored = !notStored && ecgCodes[1] > 0 && m_db;
    c.hasEditor = m_host && m_host->statementEditor();
    c.kind = m_model->slotAttr[7];
    c.blobLength = m_model->blobLengths[1];
    const StatementAction a = routeStatementClick(output().statementRegions, c);
    switch (a.what) {
    case StatementAction::Help: openStatementHelp(a.id); break;
    case StatementAction::Edit: editStatements(a.statement.list); break;
    case StatementAction::Refused:
        // A refused edit is only written to the debug log, with the kind and the blob length that
        // routeStatementClick was given.
        writeDebugLog(QStringLiteral("statement %1 not editable: kind %2, %3 bytes")
                          .arg(a.id)
                          .arg(c.kind)
                          .arg(c.blobLength));
        break;
    case StatementAction::Nothing: break;
    }
}

// Shows the help topic for statement `id`; without the help file next to the program it does
// nothing at all.
void ViewerWindow::openStatementHelp(int id)
{
    const QString file = ProgramDir + QStringLiteral("noctave.chm");
    if (!QFileInfo(file).isFile())
        return;
    writeDebugLog(QStringLiteral("statement help %1").arg(id));
    bool opened = showHelpTopic(file, id);
    // The application's help file pointed at the expert system ends in the same layer.
    if (!opened && VistaMode)
        opened = showHelpTopic(file, id);
    // Reached only when neither attempt opened the topic.
    if (!opened)
        showMessageDlg(QStringLiteral("A Szakértői rendszer EKG információit megjelenítő modul nincs telepítve, "
                                      "kérjük telepítse azt a CDROM hhupdate könyvtárából!"),
                       DialogType::Error, DialogButton::Ok);
}

// Opens the host's statement editor on slot 1 and writes the accepted levels to the database and
// to the slot.
void ViewerWindow::editStatements(int list)
{
    StatementEditor *editor = m_host ? m_host->statementEditor() : nullptr;
    // Without an editor or a database nothing is edited and the window is left unchanged.
    if (!editor || !m_db)
        return;
    SlotRecording &slot = m_model->slotRecordings[1];
    const StatementLevels before = levelsOfSlot(slot);
    // The request gets the list number less one.
    const StatementEditAnswer answer = editor->editStatements(this, statementEditRequestFor(before, list - 1));
    if (!answer.accepted)
        return;
    const StatementLevels edited = editedStatementLevels(before, answer);
    // The window shows the edited levels even when the write fails.
    setLevelsOfSlot(slot, edited);
    try {
        QString refusal;
        if (!writeStatementLevels(*m_db, ecgCodes[1], edited, QDateTime::currentDateTime(), &refusal))
            // The doctor must know the correction is not kept.
            showMessageDlg(MessageTable[MessageId::RecordNotEditable] + QStringLiteral(" (") + refusal + QLatin1Char(')'), DialogType::Error,
                           DialogButton::Ok);
        else if (m_model->slotBlobs[1].size() >= reclayout::RhythmLevels + StatementLevelCount)
            std::copy(edited.begin(), edited.end(), m_model->slotBlobs[1].begin() + qsizetype(reclayout::RhythmLevels));
    } catch (const DbError &e) {
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    }
    // Runs on every path after an accepted edit, so the drawing and the list show the new levels.
    fillParameters();
}

// Draws the report page into m_offImg; the report page and the opinion page both paint from this
// image.
void ViewerWindow::redraw()
{
    if (!ready || m_hiddenMode)
        return;
    ++redrawCount;
    QSize area = m_reportBox->size();
    // Before layout the box can be tiny; it then falls back to the design size less margins, 700
    // by 461.
    if (area.width() < 100 || area.height() < 100)
        area = QSize(DesignWidth - 5, DesignHeight - 80);
    // The image is remade only when it is narrower than the area or more than 50 pixels short: for
    // an 800 by 600 area, an 800 by 560 image is kept, since 560 is at least 550.
    if (m_offImg.isNull() || m_offImg.height() < area.height() - 50 || m_offImg.width() < area.width())
        m_offImg = QImage(area, QImage::Format_RGB32);
    m_offImg.fill(qColorFromWin(BgColor));
    {
        QPainter p(&m_offImg);
        const ReportView view = reportView();
        ReportPainter painter(*m_model, view, m_out[int(ViewerSurface::Report)]);
        // The report is drawn with a 2-pixel margin on each side; mode 1 is used when several
        // recordings are shown.
        painter.draw(p, m_offImg.width() - 4, m_offImg.height() - 4, 2, 2, 17, false, recordCount > 1 ? 1 : 0);
    }
    // The opinion memo is placed over the area this drawing reserved for the opinion.
    placeOpinionMemo(m_out[int(ViewerSurface::Report)].opinionRect);
    // The opinion page gets its own copy of the drawing, with the memo and buttons laid over it.
    m_offImgOpinion = m_offImg.copy();
    m_reportBox->update();
    m_opinionPicture->update();
}

// Puts the memo over the opinion area with the three buttons in a row under it: for a 300 by 200
// area and 24-pixel buttons, the memo is 300 by 172 and each button 100 wide at y 174.
void ViewerWindow::placeOpinionMemo(const OpinionArea &o)
{
    const int bh = m_okBtn->sizeHint().height();
    // The memo is never smaller than 60 by 30, even for an empty or inverted area.
    const int w = std::max(60, o.right - o.left);
    const int h = std::max(30, o.bottom - o.top - bh - 4);
    m_opinionMemo->setGeometry(o.left, o.top, w, h);
    const int bw = w / 3;
    m_okBtn->setGeometry(o.left, o.top + h + 2, bw, bh);
    m_cancelBtn->setGeometry(o.left + bw, o.top + h + 2, bw, bh);
    m_editBtn->setGeometry(o.left + 2 * bw, o.top + h + 2, bw, bh);
}

// Draws one of the live curve pages; `which` 0, 1 and 2 pick the chest, raw and rhythm routines
// and the m_out entries 1 to 3.
void ViewerWindow::paintBox(QPainter &p, QSize size, int which)
{
    p.fillRect(QRect(QPoint(0, 0), size), qColorFromWin(BgColor));
    // With nothing loaded, in hidden mode, or before the window is ready, the box shows only its
    // background.
    if (!ready || m_hiddenMode || recordCount < 1)
        return;
    const ReportView view = reportView();
    ReportPainter painter(*m_model, view, m_out[std::size_t(1 + which)]);
    const int w = size.width() - 4, h = size.height() - 4;
    const int kind = m_model->slotAttr[7];
    switch (which) {
    case 0:
        // The chest routine uses mode 2 when several recordings are shown, and the opinion memo
        // then moves to the area this drawing reports.
        painter.drawStandardReport(p, w, h, 2, 2, 17, false, recordCount > 1 ? 2 : 0);
        placeOpinionMemo(m_out[std::size_t(1 + which)].opinionRect);
        break;
    case 1: painter.drawRawStripReport(p, w, h, 2, 2, 17, false, 0); break;
    default:
        // Long rhythm kinds have their own routine; every other kind uses the plain rhythm
        // drawing.
        if (isLongRhythmKind(kind))
            painter.drawLongRhythmReport(p, w, h, 2, 2, 17, false, 0);
        else
            painter.drawRhythmReport(p, w, h, 2, 2, 17, false, 0);
        break;
    }
}

// fillParameters redraws the report image; the live boxes only need a repaint to pick up the new
// gain or paper speed.
void ViewerWindow::refreshViews()
{
    fillParameters();
    m_chestBox->update();
    m_rawBox->update();
    m_rhythmBox->update();
    // The vector page's scalar curves follow the gain and paper speed at once.
    if (currentPage() == ViewerPage::ThreeD)
        drawVcgPanels();
}

// Once ready, each resize refills and redraws, so the cached image follows the new size.
void ViewerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!ready)
        return;
    fillParameters();
}

// An index with no page widget, such as -1, maps to the Report page.
ViewerPage ViewerWindow::pageOfIndex(int index) const
{
    QWidget *w = m_pages->widget(index);
    for (int i = 0; i < ViewerPageCount; ++i)
        if (m_pageWidgets[i] == w)
            return static_cast<ViewerPage>(i);
    return ViewerPage::Report;
}

ViewerPage ViewerWindow::currentPage() const { return pageOfIndex(m_pages->currentIndex()); }

bool ViewerWindow::pageVisible(ViewerPage p) const { return m_pages->isTabVisible(m_pages->indexOf(page(p))); }

void ViewerWindow::setCurrentPage(ViewerPage p) { m_pages->setCurrentWidget(page(p)); }

// Returns 0 when no tab is visible.
int ViewerWindow::firstVisibleIndex() const
{
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->isTabVisible(i))
            return i;
    return 0;
}

// Sets every toolbar button for the current page and store state; it is called after each page
// change and after each store.
void ViewerWindow::applyPageRules()
{
    const ViewerPage p = currentPage();
    viewTypeButton->setEnabled(p == ViewerPage::Params);
    const bool storeDue = storeIsDue();
    saveTableButton->setEnabled(p == ViewerPage::Params || storeDue);
    // Its own hint (as the language file gave it) comes back once stored.
    if (storeDue && m_saveTableHint.isNull()) {
        m_saveTableHint = saveTableButton->toolTip();
        saveTableButton->setToolTip(storeButton->toolTip());
    } else if (!storeDue && !m_saveTableHint.isNull()) {
        saveTableButton->setToolTip(m_saveTableHint);
        m_saveTableHint = QString();
    }
    const bool curves = isCurvePage(p) || p == ViewerPage::ThreeD;
    zoomButton->setEnabled(curves);
    paperSpeedButton->setEnabled(curves && m_plan.paperSpeedEnabled);
    // Nothing is printed while the loop is being drawn slowly.
    printButton->setEnabled((curves || p == ViewerPage::Questionnaire) && !vcgAnimating());
    for (QWidget *w : {static_cast<QWidget *>(rotateXSlider), static_cast<QWidget *>(qonButton),
                       static_cast<QWidget *>(slowDrawingButton), static_cast<QWidget *>(resetRotationButton)})
        w->setVisible(p == ViewerPage::ThreeD);
    // The reference curve can be switched only on the report and chest pages, and only for a
    // recording that is not itself the reference but has one.
    referenceButton->setEnabled((p == ViewerPage::Report || p == ViewerPage::Chest) && !isReference && hasReference);
}

// Handles a tab switch: leaving the opinion page may ask about saving, entering it starts editing,
// and entering 3D starts the vector page.
void ViewerWindow::pageChanged(int index)
{
    // Set while this class changes the tab itself, so that change is not handled as a user switch.
    if (m_switching)
        return;
    const int previous = m_lastIndex;
    m_lastIndex = index;
    if (previous >= 0 && pageOfIndex(previous) == ViewerPage::Opinion && pageOfIndex(index) != ViewerPage::Opinion
        && m_editing && m_okBtn->isEnabled() && opinionEdited) {
        const int answer = showMessageDlg(MessageTable[MessageId::SaveOpinionEdit], DialogType::Confirmation, DialogButton::Yes | DialogButton::No | DialogButton::Cancel);
        // Cancel, or a Yes whose save fails, puts the opinion page back and keeps the edit open;
        // the guard stops that change from coming back in here.
        if (answer == DialogResult::Cancel || (answer == DialogResult::Yes && !saveOpinion())) {
            m_switching = true;
            m_pages->setCurrentIndex(previous);
            m_switching = false;
            m_lastIndex = previous;
            return;
        }
        // No discards the typed text; a successful Yes has already ended editing inside
        // saveOpinion.
        if (answer != DialogResult::Yes)
            cancelEditing();
    } else if (previous >= 0 && pageOfIndex(previous) == ViewerPage::Opinion && m_editing) {
        m_editing = false;
        m_okBtn->setEnabled(false);
        m_cancelBtn->setEnabled(false);
        m_editBtn->setEnabled(true);
        m_toolbar->setEnabled(true);
    }
    applyPageRules();
    const ViewerPage p = pageOfIndex(m_pages->currentIndex());
    // Only a window that is ready starts editing; applyLoad clears ready while it sets the plan's
    // page.
    if (p == ViewerPage::Opinion && !m_editing && ready)
        beginEditing();
    if (p == ViewerPage::ThreeD)
        enterVcgPage();
}

// Codes of 0 or less and a missing database give an empty text without a query or a count.
QString ViewerWindow::readComment(qint32 code)
{
    if (code <= 0 || !m_db)
        return {};
    ++commentQueries;
    return readEcgComment(*m_db, code);
}

bool ViewerWindow::beginEditing()
{
    // A read failure is taken as a locked record: the window leaves the opinion page for the first
    // visible one and shows a timed message.
    try {
        m_opinionText = readComment(ecgCodes[1]);
    } catch (const DbError &) {
        m_switching = true;
        m_pages->setCurrentIndex(firstVisibleIndex());
        m_switching = false;
        m_lastIndex = m_pages->currentIndex();
        applyPageRules();
        timedMessageDlg(MessageTable[MessageId::GdtRecordLocked], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
        return false;
    }
    // Held false while the memo is filled, so the textChanged handler does not mark this fill as
    // an edit.
    m_editing = false;
    m_opinionMemo->setPlainText(m_opinionText);
    m_okBtn->setEnabled(true);
    m_cancelBtn->setEnabled(true);
    m_editBtn->setEnabled(false);
    // The toolbar is off while editing, so its actions cannot run until the edit is saved or
    // cancelled.
    m_toolbar->setEnabled(false);
    m_opinionMemo->setFocus();
    opinionEdited = false;
    m_editing = true;
    return true;
}

// Ends the edit state and leaves the opinion page for the first visible tab, unless that tab is
// the opinion page itself.
void ViewerWindow::endEditing()
{
    m_editing = false;
    m_okBtn->setEnabled(false);
    m_cancelBtn->setEnabled(false);
    m_editBtn->setEnabled(true);
    m_toolbar->setEnabled(true);
    const int first = firstVisibleIndex();
    if (pageOfIndex(first) == ViewerPage::Opinion)
        return;
    // When the tab is already the first one, or a switch is under way, no page change happens, so
    // the buttons are updated directly.
    if (m_pages->currentIndex() != first && !m_switching)
        m_pages->setCurrentIndex(first);
    else
        applyPageRules();
}

// Writes the memo as the opinion of slot 1's recording; it returns false when not editing or when
// the write fails.
bool ViewerWindow::saveOpinion()
{
    if (!m_editing)
        return false;
    const QString text = m_opinionMemo->toPlainText();
    try {
        // A missing database takes the same path as a failed write.
        if (!m_db)
            throw DbError(QStringLiteral("No database"));
        writeEcgComment(*m_db, ecgCodes[1], text, QDateTime::currentDateTime());
    } catch (const DbError &) {
        // The memo stays as typed and open, so the text can be stored again.
        timedMessageDlg(MessageTable[MessageId::GdtRecordChanged], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
        return false;
    }
    m_opinionText = text;
    // The text is kept only after a successful write, and fillParameters redraws so the report
    // shows it.
    commentChanged = true;
    fillParameters();
    endEditing();
    return true;
}

void ViewerWindow::cancelEditing()
{
    // Signals are blocked so putting back the old text is not taken as an edit.
    m_opinionMemo->blockSignals(true);
    m_opinionMemo->setPlainText(m_opinionText);
    m_opinionMemo->blockSignals(false);
    endEditing();
}

void ViewerWindow::pressStore()
{
    // The signal goes out before the store; applyPageRules afterwards brings the buttons in line
    // with the new store state.
    emit storePressed();
    storeRecording();
    applyPageRules();
}

bool ViewerWindow::storeIsDue() const
{
    // Visibility is checked relative to the window, so the answer does not depend on whether the
    // window itself is on screen.
    return storeButton->isVisibleTo(this) && notStored;
}

// Stops drawing during close; the host is told only when the window really closed, and Qt deletes
// it later because of WA_DeleteOnClose.
void ViewerWindow::closeViewer()
{
    ready = false;
    if (!close()) {
        // The close query kept the window: it must go on drawing.
        ready = true;
        return;
    }
    if (m_host)
        m_host->viewerClosed();
}

void ViewerWindow::closeEvent(QCloseEvent *event)
{
    // mayClose decides; a refused close keeps the window as it was.
    if (!mayClose()) {
        // The close query stopped a slow drawing; the window stays, so it goes on.
        if (vcgAnimating())
            slowDrawingTimer->start();
        event->ignore();
        return;
    }
    // The settings are written only when the window really closes.
    writeSettings();
    event->accept();
}

// Loads a file into slot 1 for testing, using the kind currently in slot 7.
bool ViewerWindow::loadTestFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        showMessageDlg(skippedRecordingText(0, f.errorString()), DialogType::Error, DialogButton::Ok);
        return false;
    }
    // A file larger than one recording slot is refused before it is read.
    if (f.size() > qint64(MaxRecordingSize)) {
        showMessageDlg(skippedRecordingText(0, QStringLiteral("%1 bytes do not fit a %2-byte slot")
                                                   .arg(f.size())
                                                   .arg(MaxRecordingSize)),
                       DialogType::Error, DialogButton::Ok);
        return false;
    }
    const QByteArray data = f.readAll();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                              std::size_t(data.size()));
    const int kind = m_model->slotAttr[7];
    // A file of exactly 12288 bytes is parsed as a 12-lead recording.
    const bool twelve = data.size() == 12288;
    // Tried in a scratch model first: a refused file leaves slot 1 as it was.
    {
        auto scratch = std::make_unique<RecordingModel>();
        scratch->useDUMCNR = m_model->useDUMCNR;
        const RecordingError e = scratch->loadAndParse(1, bytes, kind, twelve, true);
        if (!e.ok()) {
            showMessageDlg(skippedRecordingText(0, QString::fromStdString(e.message)), DialogType::Error, DialogButton::Ok);
            return false;
        }
    }
    // The file already parsed in the scratch model, so this parse into the real slot is the one
    // that takes effect.
    m_model->loadAndParse(1, bytes, kind, twelve, true);
    fillQuestionnaire();
    fillParameters();
    return true;
}

// Handles the picture mouse events and the window's keys for all widgets, since the filter sits on
// the application.
bool ViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_reportBox || watched == m_opinionPicture || watched == vcgPlanesView)
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease))
        return pictureMouse(static_cast<QWidget *>(watched), event);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Keys of widgets in other windows go on untouched.
    if (!w || w->window() != this)
        return false;
    // While a modal dialog is active, the keys belong to it.
    if (ModalDialogActive)
        return false;
    if (event->type() == QEvent::KeyRelease) {
        // The first key release after DialogJustClosed is set is swallowed and the flag cleared.
        if (DialogJustClosed) {
            DialogJustClosed = false;
            return true;
        }
        return false;
    }
    // The vector page gets the key first; handleKey sees only the keys it leaves.
    if (vcgKey(watched, static_cast<QKeyEvent *>(event)))
        return true;
    return handleKey(static_cast<QKeyEvent *>(event));
}

// Returns true for the keys it consumes; unhandled keys go on to the focused widget.
bool ViewerWindow::handleKey(QKeyEvent *e)
{
    const ViewerPage p = currentPage();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int key = e->key();
    // On the opinion page only Escape and Ctrl+S are taken; every other key reaches the memo.
    if (p == ViewerPage::Opinion) {
        if (key == Qt::Key_Escape) {
            // Escape cancels only an unchanged edit, and is consumed either way, so typed text is
            // not lost by one key.
            if (!opinionEdited)
                cancelEditing();
            return true;
        }
        if (ctrl && key == Qt::Key_S) {
            if (m_okBtn->isEnabled())
                saveOpinion();
            return true;
        }
        return false;
    }
    if (isCurvePage(p)) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            ViewerGain = key == Qt::Key_Up ? gainUp(ViewerGain) : gainDown(ViewerGain);
            refreshViews();
            return true;
        }
        if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            // When the host can move its selection, it opens the newly selected recording and this
            // window closes through the exit button.
            if (m_host && m_host->moveRecordingSelection(key == Qt::Key_PageDown ? 1 : -1)) {
                m_host->openSelectedInViewer();
                exitButton->click();
            }
            return true;
        }
    }
    if (ctrl && key == Qt::Key_M) {
        // The opinion page is reached by key only when it is visible and exactly one recording is
        // shown.
        if (pageVisible(ViewerPage::Opinion) && recordCount == 1)
            setCurrentPage(ViewerPage::Opinion);
        return true;
    }
    // Enter and Ctrl+S store a recording that is waiting; otherwise they go on to the widget.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (ctrl && key == Qt::Key_S)) {
        if (storeIsDue()) {
            storeButton->click();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Escape) {
        exitButton->click();
        return true;
    }
    return false;
}

void ViewerWindow::showEvent(QShowEvent *event)
{
    // The language is applied on every show, before the base class shows the window.
    applyLanguage(this);
    QWidget::showEvent(event);
}

} // namespace sirmon

// ---------------------------------------------------------------------------
// Reports (viewer/ui/viewerreports.h builds them)

namespace sirmon {

namespace {

// A size under 100 in either dimension counts as not laid out and is replaced by the fallback.
QSize usableSize(QSize size, QSize fallback)
{
    return size.width() < 100 || size.height() < 100 ? fallback : size;
}

} // namespace

// Gathers what a report needs from this window, so every report writer works from the same data.
ViewerReportSource ViewerWindow::reportSource() const
{
    ViewerReportSource src;
    src.model = m_model.get();
    src.view = reportView();
    src.pages = m_plan;
    src.current = currentPage();
    src.name = patientName;
    src.birthDate = birthDate;
    src.doctor = doctor;
    src.diagnosis = diagnosis;
    src.recordDate = recordDate;
    // A hidden window has no filled widgets, so the parameter text is built from the model here.
    if (m_hiddenMode) {
        const ParameterText t =
            makeParameterText(*m_model, m_model->slotAttr[1] != 0, patientName, recordDate, clock());
        src.memo = t.memo;
        src.grid = t.grid;
    } else {
        // A shown window hands over its widgets' text, so the reports match the screen; missing
        // grid cells become empty strings.
        src.memo = m_parametersMemo->toPlainText().split(QLatin1Char('\n'));
        for (int r = 0; r < m_grid->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < m_grid->columnCount(); ++c) {
                const QTableWidgetItem *item = m_grid->item(r, c);
                row << (item ? item->text() : QString());
            }
            src.grid << row;
        }
    }
    if (m_model->questionnaireShown)
        src.questionnaire = m_questionnaire->toPlainText().split(QLatin1Char('\n'));
    // An unstored recording has no code, so 0 is passed.
    src.ecgCode = notStored ? 0 : ecgCodes[1];
    const QSize design(DesignWidth - 5, DesignHeight - 80);
    // The size of the drawn image wins; without one, the box's size or the design size is used.
    src.reportSize = m_offImg.isNull() ? usableSize(m_reportBox->size(), design) : m_offImg.size();
    src.rawBoxSize = usableSize(m_rawBox->size(), src.reportSize);
    src.db = m_db;
    src.rawRenderer = m_host ? m_host->rawRecordingRenderer() : nullptr;
    return src;
}

bool ViewerWindow::saveReportJpeg(const QString &fileName)
{
    // A drawn report image is saved as it stands; without one (always in hidden mode) the report
    // is rendered in the screen colours.
    const QImage image = m_offImg.isNull() ? renderReportImage(reportSource(), reportSource().reportSize,
                                                               ReportColors::screen())
                                           : m_offImg;
    // Cleared first so a stale message from an earlier save is not left behind.
    lastReportError.clear();
    return saveJpeg(image, fileName, ViewerJpegQuality, &lastReportError);
}

bool ViewerWindow::saveRawStripJpeg(const QString &fileName)
{
    const ViewerReportSource src = reportSource();
    lastReportError.clear();
    return saveJpeg(renderRawStripImage(src, src.rawBoxSize, ReportColors::screen()), fileName, ViewerJpegQuality,
                    &lastReportError);
}

bool ViewerWindow::saveRhythmJpeg(const QString &fileName)
{
    const ViewerReportSource src = reportSource();
    lastReportError.clear();
    return saveJpeg(renderRhythmImage(src, src.reportSize, ReportColors::screen(), src.mode()), fileName,
                    ViewerJpegQuality, &lastReportError);
}

// Any report or database failure becomes lastReportError and a debug log line, and the method
// returns false.
bool ViewerWindow::writePdfReportFile(const QString &fileName, const QString &within)
{
    lastReportError.clear();
    try {
        writeViewerPdfReport(reportSource(), fileName, within);
        return true;
    } catch (const ReportError &e) {
        lastReportError = e.message();
    } catch (const DbError &e) {
        lastReportError = e.message();
    }
    writeDebugLog(QStringLiteral("PDF report %1: %2").arg(fileName, lastReportError));
    return false;
}

// Prints the current page; the 3D page has its own print path.
void ViewerWindow::print()
{
    if (currentPage() == ViewerPage::ThreeD) {
        printVcgPage();
        return;
    }
    std::unique_ptr<QPrinter> printer;
    try {
        printer = PrinterProvider::open(PrinterIndex, QStringLiteral("Vistu ") + reportSource().name);
    } catch (const PrinterError &e) {
        // A cancelled printer choice is silent; any other printer failure is shown.
        if (!e.cancelled())
            showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }
    {
        BusyCursor busy;
        // For an unstored recording from device types 2 or 4, slot 1's attribute is cleared before
        // printing, and it stays cleared in the model afterwards.
        if (notStored && m_model->slotAttr[1] != 0 && m_host) {
            const int device = m_host->deviceType();
            if (device == 2 || device == 4)
                m_model->slotAttr[1] = 0;
        }
        ReportOutput out;
        try {
            printViewerPage(*printer, reportSource(), out);
        } catch (const ReportError &e) {
            showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
            return;
        }
    }
    // With Joker2Page set, the recording's linked raw recording is printed after the page.
    if (!Joker2Page || !m_host)
        return;
    if (notStored) {
        // For an unstored recording the host keeps the linked code; it is printed when positive
        // and then handed back to the host.
        const qint32 linked = m_host->linkedRawCode();
        if (linked > 0)
            m_host->printRawRecording(linked);
        m_host->setLinkedRawCode(linked);
        return;
    }
    if (!m_db || ecgCodes[1] <= 0)
        return;
    try {
        const qint32 linked = linkedRawCodeOf(*m_db, ecgCodes[1]);
        // A stored recording's link is looked up in the database and printed only when its kind is
        // one the raw printer handles.
        if (linked > 0 && isPrintedRawKind(*m_db, linked))
            m_host->printRawRecording(linked);
    } catch (const DbError &e) {
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    }
}

// Saves the parameters as text or as a spreadsheet, chosen by the file name's suffix, and reports
// where.
void ViewerWindow::saveParameterTable()
{
    QString name;
    // When a hook is set it supplies the name and no dialog is shown.
    if (saveFileNameHook) {
        name = saveFileNameHook();
    } else {
        QFileDialog dlg(this, QString(), dialogStart(QString()));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        const QString sheets = QStringLiteral("Excel munkafüzet (*.xls)");
        dlg.setNameFilters({QStringLiteral("Szövegfile-ok (*.txt)"), sheets});
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        // A bare name gets the suffix of the type chosen, so that the type
        // decides what is written and the overwrite question names that file.
        connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, sheets](const QString &filter) {
            dlg.setDefaultSuffix(filter == sheets ? QStringLiteral("xls") : QStringLiteral("txt"));
        });
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            name = dlg.selectedFiles().first();
    }
    if (name.isEmpty())
        return;
    // withTextSuffix runs before the type check, so the name decides the writer below.
    name = withTextSuffix(name);
    const ViewerReportSource src = reportSource();
    bool ok = false;
    if (isSpreadsheetName(name)) {
        try {
            // xlsWriterFactory, when set, replaces the default spreadsheet writer.
            std::unique_ptr<XlsWriter> xls = xlsWriterFactory ? xlsWriterFactory() : makeViewerXlsWriter();
            writeParameterSheet(*xls, name, patientName, formatDateTimeStr(recordDate), src.grid);
            ok = true;
        } catch (const XlsError &e) {
            writeDebugLog(QStringLiteral("parameter sheet %1: %2").arg(name, e.message()));
        }
    } else {
        const QByteArray bytes = parameterTextBytes(src.memo);
        QSaveFile f(name);
        // QSaveFile commits only after a full write, so a failed save leaves any existing file as
        // it was.
        ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
        if (!ok)
            writeDebugLog(QStringLiteral("parameter text %1: %2").arg(name, f.errorString()));
    }
    // What was written where: the recording's own messages would speak of a recording.
    const QString where = QLatin1Char('\n') + QDir::toNativeSeparators(name);
    if (ok)
        showMessageDlg(MessageTable[MessageId::ParameterTableSaved] + where, DialogType::Information, DialogButton::Ok);
    else
        showMessageDlg(MessageTable[MessageId::ParameterTableNotSaved] + where, DialogType::Error, DialogButton::Ok);
}

} // namespace sirmon
