/*
 * Modal review of a recorded stress test, laid out as tabs: graphs with result labels and the ST
 * trend, the raw ECG, the averaged beats, the ST and BP grids, and an opinion editor.
 * DecodeRecords fills every view from the member review: the snapshot lists, the graphs, the
 * labels and the grids. The pictures are QImages drawn here and painted by PictureView widgets.
 * sizeLeadPictures matches each image to its widget and recomputes layout, which the lead drawings
 * and the ST trend both use. FReady blocks redraws until construction has finished, m_syncing
 * stops the two snapshot lists from echoing each other's changes, and done writes the GDT answer
 * and the settings exactly once.
 */
#include "stress/ui/viewergoform.h"

#include "core/arialfont.h"
#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dm1.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/ui/language.h"
#include "core/windowpos.h"
#include "core/writescope.h"
#include "forms/ui/named.h"
#include "stress/ui/pictureview.h"
#include "stress/ui/stresslanguage.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include "core/ui/buttonglyphs.h"
#include "core/ui/ecdatagrid.h"

#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace sirmon {

namespace {

// Pixel width of each ST grid column, in column order; the array is sized by StColumns, so a
// missing entry would be zero.
constexpr int StGridWidths[StressReview::StColumns] = {64, 53, 40, 41, 44, 40, 41, 40, 40, 39, 39, 37, 37, 41};
// Lower limit on the dialog's height, applied in the constructor, in readSettings and again on
// every resize.
constexpr int MinimumHeight = 300;

// Menu order of the single-lead items, by column.
constexpr int MenuColumns[12] = {0, 1, 2, 5, 4, 3, 6, 7, 8, 9, 10, 11};
// These captions are in menu order; MenuColumns maps item i to its lead column, so aVF (item 3)
// toggles column 5 and aVR (item 5) toggles column 3.
const char *const MenuCaptions[12] = {"C I", "C II", "C III", "aVF", "aVL", "aVR",
                                      "V1",  "V2",   "V3",    "V4",  "V5",  "V6"};

// A checkable button keeps its pressed state, which the filter buttons rely on.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, bool checkable = false)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setCheckable(checkable);
    return b;
}

// Black plot, silver axes, grid lines on both axes, white Arial labels.
QChartView *makeGraph(QWidget *parent, const char *name, const QString &xTitle, const QString &yTitle, double xMax,
                      double xStep, double yMax, double yStep)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::black);
    chart->setPlotAreaBackgroundBrush(Qt::black);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(2, 2, 2, 2));
    const QFont font = arialFont(8);
    auto axis = [&](const QString &title, double max, double step, Qt::Alignment align) {
        auto *a = new QValueAxis(chart);
        a->setTitleText(title);
        a->setRange(0, max);
        // One tick per step, including zero: max 200 with step 50 gives 5 ticks, and max 5 with
        // step 5 gives 2.
        a->setTickCount(int(max / step) + 1);
        a->setLabelFormat(QStringLiteral("%g"));
        a->setLinePenColor(QColor(0xC0, 0xC0, 0xC0));
        a->setGridLineColor(QColor(0xC0, 0xC0, 0xC0));
        a->setGridLineVisible(true);
        a->setLabelsColor(Qt::white);
        a->setLabelsFont(font);
        a->setTitleBrush(Qt::white);
        a->setTitleFont(font);
        chart->addAxis(a, align);
        return a;
    };
    // Each chart gets exactly one horizontal and one vertical value axis, which axisOf later finds
    // by orientation.
    axis(xTitle, xMax, xStep, Qt::AlignBottom);
    axis(yTitle, yMax, yStep, Qt::AlignLeft);
    auto *view = named(new QChartView(chart, parent), name);
    view->setMinimumHeight(120);
    return view;
}

QValueAxis *axisOf(QChartView *view, Qt::Orientation o)
{
    const auto axes = view->chart()->axes(o);
    // Null is returned when the chart has no axis of that orientation, or when that axis is not a
    // QValueAxis.
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

QLineSeries *addSeries(QChartView *view, const QColor &colour, const QList<QPointF> &points)
{
    // The series is parented to the chart and attached to both of its axes, so its points are
    // scaled by them.
    auto *s = new QLineSeries(view->chart());
    s->setColor(colour);
    s->append(points);
    view->chart()->addSeries(s);
    s->attachAxis(axisOf(view, Qt::Horizontal));
    s->attachAxis(axisOf(view, Qt::Vertical));
    return s;
}

} // namespace

TViewErgoForm::TViewErgoForm(StressReviewHost &host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("ViewErgoForm"));
    setModal(true);
    resize(1000, 700);
    setMinimumHeight(MinimumHeight);
    // FReady stays false until the end of the constructor, so resizes caused by buildUi and
    // readSettings do not redraw anything.
    FReady = false;
    FOpinionEditing = false;
    FOpinionSaved = false;
    buildUi();
    readSettings();
    // The pdf tab is built but hidden.
    PageControl1->setTabVisible(PagePdf, false);
    PageControl1Change();
    tagStressWindow(this, {QStringLiteral("e_program"), QStringLiteral("l_startw"), QStringLiteral("l_maxw"),
                           QStringLiteral("l_interval"), QStringLiteral("l_incw"), QStringLiteral("l_handincw"),
                           QStringLiteral("l_recW"), QStringLiteral("l_recint"), QStringLiteral("st_label"),
                           QStringLiteral("l_elvartHR"), QStringLiteral("l_tenymaxw"), QStringLiteral("l_MET"),
                           QStringLiteral("l_maxhr"), QStringLiteral("l_startrec"),
                           QStringLiteral("VisszaallasHrLabel"), QStringLiteral("VisszaAllasTimeLabel")});
    applyButtonGlyphs(this);
    // From here on, resizes, splitter moves and RefreshStTrend actually redraw.
    FReady = true;
}

TViewErgoForm::~TViewErgoForm() = default;

void TViewErgoForm::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    PrintBtn = toolButton(this, "PrintBtn", QStringLiteral("Nyomtatás"));
    PrintBtn->setToolTip(QStringLiteral("Lelet nyomtatása "));
    Save2ExcelBtn = toolButton(this, "Save2ExcelBtn", QStringLiteral("ST lista"));
    Save2ExcelBtn->setToolTip(QStringLiteral("ST lista rögzítése"));
    btn_50Hz = toolButton(this, "btn_50Hz", QStringLiteral("50Hz"), true);
    btn_35Hz = toolButton(this, "btn_35Hz", QStringLiteral("30Hz"), true);
    btn_HighPass = toolButton(this, "btn_HighPass", QStringLiteral("HPass"), true);
    SpeedLabel = named(new QLabel(QStringLiteral("Eltérítés"), this), "SpeedLabel");
    SpeedSet = named(new QSlider(Qt::Horizontal, this), "SpeedSet");
    // Speed and gain run from 1 to 4 and start at 2 and 3; both values go into ComputeLayout.
    SpeedSet->setRange(1, 4);
    SpeedSet->setValue(2);
    MultiLabel = named(new QLabel(QStringLiteral("Erősítés"), this), "MultiLabel");
    MultiSet = named(new QSlider(Qt::Horizontal, this), "MultiSet");
    MultiSet->setRange(1, 4);
    MultiSet->setValue(3);
    cb_elsolap = named(new QCheckBox(QStringLiteral("Trendek nyomtatása"), this), "cb_elsolap");
    cb_masodiklap = named(new QCheckBox(QStringLiteral("ST nyomtatása"), this), "cb_masodiklap");
    cb_harmadiklap = named(new QCheckBox(QStringLiteral("ST/BP táblázat nyomtatása"), this), "cb_harmadiklap");
    // All three print sections start checked.
    for (QCheckBox *c : {cb_elsolap, cb_masodiklap, cb_harmadiklap})
        c->setChecked(true);
    ExitBtn = toolButton(this, "ExitBtn", QStringLiteral("Kilépés"));
    for (QWidget *w : std::initializer_list<QWidget *>{PrintBtn, Save2ExcelBtn, btn_50Hz, btn_35Hz, btn_HighPass,
                                                       SpeedLabel, SpeedSet, MultiLabel, MultiSet, cb_elsolap,
                                                       cb_masodiklap, cb_harmadiklap})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(ExitBtn);
    bar->addSpacing(60);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    outer->addWidget(PageControl1, 1);

    // Lead menu: one item per lead, presets below.
    Ch_popup = named(new QMenu(this), "Ch_popup");
    // leadItems is indexed by lead column, not by menu position, so the lead code and the settings
    // code can use the column directly.
    for (int i = 0; i < 12; ++i) {
        const int column = MenuColumns[i];
        QAction *a = Ch_popup->addAction(QString::fromLatin1(MenuCaptions[i]));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, [this, column] { C11Click(column); });
        leadItems[size_t(column)] = a;
    }
    QMenu *presets = Ch_popup->addMenu(QStringLiteral("Presets"));
    for (int i = 0; i < StressLeadPresets; ++i) {
        const LeadPreset &p = LeadPresets[size_t(i)];
        QAction *a = presets->addAction(QString::fromLatin1(p.caption));
        a->setData(p.mask);
        // The preset's mask is captured by value when the item is made, so each item applies its
        // own preset.
        connect(a, &QAction::triggered, this, [this, mask = p.mask] { All1Click(mask); });
        presetItems << a;
    }
    // Any widget passed here opens the lead menu at the point that was right-clicked.
    auto withMenu = [this](QWidget *w) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &at) { Ch_popup->popup(w->mapToGlobal(at)); });
    };

    // "Grafikon": graphs and results on the left, the ST trend on the right.
    auto *graphs = new QWidget;
    auto *graphsLayout = new QHBoxLayout(graphs);
    Splitter1 = named(new QSplitter(Qt::Horizontal, graphs), "Splitter1");
    graphsLayout->addWidget(Splitter1);
    Panel2 = named(new QWidget(Splitter1), "Panel2");
    auto *left = new QVBoxLayout(Panel2);
    TerhelesGraph = makeGraph(Panel2, "TerhelesGraph", QStringLiteral("Idő [perc]"),
                              QStringLiteral("Load[ W ] - HR[/min] - BP [Hgmm]"), 5, 5, 200, 50);
    hr_terhgraph = makeGraph(Panel2, "hr_terhgraph", QStringLiteral("Terhelés [W]"), QStringLiteral("HR [/min]"), 100,
                             20, 200, 50);
    left->addWidget(TerhelesGraph, 1);
    left->addWidget(hr_terhgraph, 1);
    auto *results = new QGridLayout;
    left->addLayout(results);
    int row = 0;
    // Places a caption and value pair, two pairs per grid row: call number row goes to grid row
    // row/2, at column (row%2)*2. The third call (row 2) lands on grid row 1 at columns 0–1, the
    // fourth at columns 2–3. m_captionOf maps each value label to its caption label.
    auto result = [&](QLabel *&label, const char *name, const QString &caption) {
        auto *captionLabel = new QLabel(caption, Panel2);
        results->addWidget(captionLabel, row / 2, (row % 2) * 2);
        label = named(new QLabel(QStringLiteral("-"), Panel2), name);
        m_captionOf.insert(label, captionLabel);
        results->addWidget(label, row / 2, (row % 2) * 2 + 1);
        ++row;
    };
    result(e_program, "e_program", QStringLiteral("Terhelési program"));
    result(l_startw, "l_startw", QStringLiteral("Kezdeti (W)"));
    result(l_maxw, "l_maxw", QStringLiteral("Maximum(W)"));
    result(l_interval, "l_interval", QStringLiteral("Intervallum(s)"));
    result(l_incw, "l_incw", QStringLiteral("Emelés(W)"));
    result(l_handincw, "l_handincw", QStringLiteral("Kézi emelés(W)"));
    result(l_recW, "l_recW", QStringLiteral("'Recovery' (W)"));
    result(l_recint, "l_recint", QStringLiteral("'Recovery' interval.(s)"));
    result(st_label, "st_label", QStringLiteral("ST pozició"));
    result(l_elvartHR, "l_elvartHR", QStringLiteral("Elvárt HR"));
    result(l_tenymaxw, "l_tenymaxw", QStringLiteral("Max terhelés(W)"));
    result(l_MET, "l_MET", QStringLiteral("MET"));
    result(l_maxhr, "l_maxhr", QStringLiteral("Max HR"));
    result(l_startrec, "l_startrec", QStringLiteral("Recovery kezdete"));
    result(VisszaallasHrLabel, "VisszaallasHrLabel", QStringLiteral("Visszaállási HR"));
    result(VisszaAllasTimeLabel, "VisszaAllasTimeLabel", QStringLiteral("Visszaállás ideje"));
    l_cont = named(new QLabel(QStringLiteral("Folyamatos emelés"), Panel2), "l_cont");
    l_cont->setVisible(false);
    // After the 16 pairs, row is 16, so this line spans all four columns at grid row 9, below the
    // last pair row (8).
    results->addWidget(l_cont, row / 2 + 1, 0, 1, 4);
    EredmenyLabel = named(new QLabel(QStringLiteral("Terhelés eredménye"), Panel2), "EredmenyLabel");
    EredmenyLabel->setVisible(false);
    // Resizing the ST picture has the same effect as moving the splitter: the trend is redrawn at
    // the new size.
    st_img = new PictureView(st_imgImage, Splitter1);
    st_img->setObjectName(QStringLiteral("st_img"));
    st_img->resized = [this] { Splitter1Moved(); };
    withMenu(st_img);
    // The right pane, the ST trend, takes any extra width.
    Splitter1->setStretchFactor(1, 1);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    PageControl1->addTab(graphs, QStringLiteral("Grafikon"));

    // "Nyers EKG" and "Atlagok": a picture and the snapshot list.
    auto snapshotPage = [&](PictureView *&view, QImage &image, const char *viewName, QListWidget *&list,
                            const char *listName, const QString &caption) {
        auto *page = new QWidget;
        auto *l = new QHBoxLayout(page);
        view = new PictureView(image, page);
        view->setObjectName(QString::fromLatin1(viewName));
        view->resized = [this] { picturesResized(); };
        withMenu(view);
        list = named(new QListWidget(page), listName);
        list->setMaximumWidth(160);
        l->addWidget(view, 1);
        l->addWidget(list);
        PageControl1->addTab(page, caption);
    };
    snapshotPage(pb_raw, pb_rawImage, "pb_raw", lb_time, "lb_time", QStringLiteral("Nyers EKG"));
    snapshotPage(pb_avg, pb_avgImage, "pb_avg", lb_time2, "lb_time2", QStringLiteral("Atlagok"));
    // A row change in either list selects that snapshot; a check change is copied to the same row
    // of the other list.
    connect(lb_time, &QListWidget::currentRowChanged, this, [this] { lb_timeClick(); });
    connect(lb_time2, &QListWidget::currentRowChanged, this, [this] { lb_time2Click(); });
    connect(lb_time, &QListWidget::itemChanged, this, [this](QListWidgetItem *it) { lb_timeClickCheck(lb_time->row(it)); });
    connect(lb_time2, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *it) { lb_time2ClickCheck(lb_time2->row(it)); });

    // "ST lista" and "BP lista".
    auto gridPage = [&](TECDataGrid *&grid, const char *name, int columns, const QString &caption) {
        grid = named(new TECDataGrid, name);
        grid->SetFixedCols(0);
        grid->SetColCount(columns);
        grid->SetRowCount(2);
        grid->SetDefaultRowHeight(20);
        PageControl1->addTab(grid, caption);
    };
    gridPage(stgrid, "stgrid", StressReview::StColumns, QStringLiteral("ST lista"));
    gridPage(bpgrid, "bpgrid", StressReview::BpColumns, QStringLiteral("BP lista"));
    QStringList stTitles, bpTitles;
    QList<int> stWidths;
    for (int c = 0; c < StressReview::StColumns; ++c) {
        stTitles << StressReview::stTitle(c);
        stWidths << StGridWidths[c];
    }
    for (int c = 0; c < StressReview::BpColumns; ++c)
        bpTitles << StressReview::bpTitle(c);
    // Only the ST grid gets fixed widths; the BP grid keeps its default column widths.
    setGridTitles(stgrid, stTitles, stWidths);
    setGridTitles(bpgrid, bpTitles, {});

    // "Vélemény": the ST picture's copy and the opinion.
    auto *opinion = new QWidget;
    auto *ol = new QHBoxLayout(opinion);
    st_img_copy = new PictureView(st_img_copyImage, opinion);
    st_img_copy->setObjectName(QStringLiteral("st_img_copy"));
    withMenu(st_img_copy);
    ol->addWidget(st_img_copy, 1);
    auto *memoSide = new QVBoxLayout;
    ol->addLayout(memoSide, 1);
    dbMemo1 = named(new QPlainTextEdit(opinion), "dbMemo1");
    memoSide->addWidget(dbMemo1, 1);
    auto *okRow = new QHBoxLayout;
    memoSide->addLayout(okRow);
    OkBtn = named(new QPushButton(QStringLiteral("OK"), opinion), "OkBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Mégsem"), opinion), "CancelBtn");
    okRow->addWidget(OkBtn);
    okRow->addWidget(CancelBtn);
    PageControl1->addTab(opinion, QStringLiteral("Vélemény"));
    PageControl1->addTab(new QWidget, QStringLiteral("pdf"));

    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // Set while this handler forces the opinion tab back, so the currentChanged that the
        // forcing causes is ignored.
        if (m_pageGuard)
            return;
        // Leaving the opinion tab while editing is refused: the tab is switched back and
        // m_lastPage stays PageOpinion, so the next attempt is refused too.
        if (m_lastPage == PageOpinion && index != PageOpinion && FOpinionEditing) {
            // The opinion is confirmed or discarded before the page is left.
            m_pageGuard = true;
            PageControl1->setCurrentIndex(PageOpinion);
            m_pageGuard = false;
            return;
        }
        m_lastPage = index;
        PageControl1Change();
    });
    connect(SpeedSet, &QSlider::valueChanged, this, [this] { SpeedSetChange(); });
    connect(MultiSet, &QSlider::valueChanged, this, [this] { MultiSetChange(); });
    connect(btn_50Hz, &QToolButton::clicked, this, [this] { btn_50HzClick(); });
    connect(btn_35Hz, &QToolButton::clicked, this, [this] { btn_35HzClick(); });
    connect(btn_HighPass, &QToolButton::clicked, this, [this] { btn_HighPassClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(ExitBtn, &QToolButton::clicked, this, [this] { RxSpeedButton1Click(); });
    connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(Save2ExcelBtn, &QToolButton::clicked, this, [this] { Save2ExcelBtnClick(); });
}

// --- Grids ---

void TViewErgoForm::setGridRowCount(TECDataGrid *grid, int rows)
{
    // There is always at least one row, the title row, even when rows is zero.
    grid->SetRowCount(std::max(rows, 1));
}

void TViewErgoForm::setGridCell(TECDataGrid *grid, int col, int row, const QString &text)
{
    grid->SetCells(col, row, text);
}

void TViewErgoForm::setGridTitles(TECDataGrid *grid, const QStringList &titles, const QList<int> &widths)
{
    // Column count follows the number of titles; each title is set both as the column's title
    // caption and as the row-0 cell.
    grid->SetColCount(int(titles.size()));
    for (int c = 0; c < titles.size(); ++c) {
        grid->Column(c).Title().setCaption(titles[c]);
        grid->Column(c).Title().setAlignment(TAlignment::taCenter);
        grid->SetCells(c, 0, titles[c]);
        // When there are fewer widths than titles, the remaining columns keep their width; the BP
        // grid passes an empty list.
        if (c < widths.size())
            grid->SetColWidths(c, widths[c]);
    }
}

// --- Decoding ---

void TViewErgoForm::DecodeRecords()
{
    // m_syncing is set while the lists fill, so adding rows and check states does not trigger the
    // selection and mirroring handlers.
    m_syncing = true;
    lb_time->clear();
    lb_time2->clear();
    for (const QString &text : review.items)
        for (QListWidget *lb : {lb_time, lb_time2}) {
            // Both lists get the same items in the same order, each unchecked, so a row index
            // means the same snapshot in either list.
            auto *it = new QListWidgetItem(text, lb);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    m_syncing = false;
    // The first snapshot is selected only if there is one; with none, no selection is made.
    if (!review.items.isEmpty())
        selectSnapshot(0);
    fillGraphs();
    fillResults();
    fillGrids();
}

void TViewErgoForm::fillGraphs()
{
    const StressTimeGraph t = review.timeGraph();
    // When t.drawn is false the load graph keeps makeGraph's 5-minute and 200-unit axes and gets
    // no series.
    if (t.drawn) {
        axisOf(TerhelesGraph, Qt::Horizontal)->setRange(0, t.xMax);
        addSeries(TerhelesGraph, Qt::yellow, t.load)->setObjectName(QStringLiteral("load"));
        addSeries(TerhelesGraph, Qt::red, t.recovery)->setObjectName(QStringLiteral("recovery"));
        addSeries(TerhelesGraph, Qt::cyan, t.hr)->setObjectName(QStringLiteral("hr"));
        // Each BP entry becomes its own green series, so separate readings are never joined by a
        // line.
        for (const QList<QPointF> &bp : t.bp)
            addSeries(TerhelesGraph, Qt::green, bp)->setObjectName(QStringLiteral("bp"));
        axisOf(TerhelesGraph, Qt::Vertical)->setRange(0, t.yMax);
        // Y ticks stay 50 apart: a yMax of 250 gives 6 ticks.
        axisOf(TerhelesGraph, Qt::Vertical)->setTickCount(int(t.yMax / 50) + 1);
    }
    const StressHrLoadGraph h = review.hrLoadGraph();
    addSeries(hr_terhgraph, Qt::yellow, h.points)->setObjectName(QStringLiteral("hrload"));
    axisOf(hr_terhgraph, Qt::Horizontal)->setRange(0, h.xMax);
    axisOf(hr_terhgraph, Qt::Horizontal)->setLabelFormat(QStringLiteral("%.0f"));
    axisOf(hr_terhgraph, Qt::Vertical)->setRange(0, h.yMax);
}

void TViewErgoForm::fillResults()
{
    // The results take the patient's weight from the host.
    const StressReviewResults r = review.results(m_host.patientWeight());
    e_program->setText(r.e_program);
    l_startw->setText(r.l_startw);
    l_maxw->setText(r.l_maxw);
    l_interval->setText(r.l_interval);
    l_incw->setText(r.l_incw);
    l_handincw->setText(r.l_handincw);
    l_recW->setText(r.l_recW);
    l_recint->setText(r.l_recint);
    st_label->setText(r.st_label);
    l_cont->setVisible(r.l_cont);
    l_elvartHR->setText(r.l_elvartHR);
    l_tenymaxw->setText(r.l_tenymaxw);
    l_MET->setText(r.l_MET);
    l_maxhr->setText(r.l_maxhr);
    l_startrec->setText(r.l_startrec);
    VisszaallasHrLabel->setText(r.VisszaallasHrLabel);
    VisszaAllasTimeLabel->setText(r.VisszaAllasTimeLabel);
}

void TViewErgoForm::fillGrids()
{
    setGridRowCount(stgrid, review.stRowCount());
    // The row counts include the title row, so data goes to rows 1 through count-1: an stRowCount
    // of 5 fills rows 1 to 4.
    for (int r = 1; r < review.stRowCount(); ++r)
        for (int c = 0; c < StressReview::StColumns; ++c)
            setGridCell(stgrid, c, r, review.stCell(c, r));
    setGridRowCount(bpgrid, review.bpRowCount());
    for (int r = 1; r < review.bpRowCount(); ++r)
        for (int c = 0; c < StressReview::BpColumns; ++c)
            setGridCell(bpgrid, c, r, review.bpCell(c, r));
}

// --- Pictures ---

LeadFlags TViewErgoForm::leadChecks() const
{
    LeadFlags f{};
    // Indexed by lead column, in the same order leadItems uses.
    for (size_t c = 0; c < 12; ++c)
        f[c] = leadItems[c]->isChecked();
    return f;
}

const StressSnapshot *TViewErgoForm::selectedSnapshot() const
{
    const int row = lb_time->currentRow();
    // The selection is lb_time's current row; the result is null when nothing is selected (-1) or
    // the row is past the end of the snapshots.
    return row >= 0 && size_t(row) < review.snapshots.size() ? &review.snapshots[size_t(row)] : nullptr;
}

ReviewFilters TViewErgoForm::pressedFilters() const
{
    ReviewFilters f;
    f.notch = btn_50Hz->isChecked();
    f.lowPass = btn_35Hz->isChecked();
    f.highPass = btn_HighPass->isChecked();
    return f;
}

void TViewErgoForm::ComputeLayout()
{
    // The layout depends on the raw image's size, the checked leads, the speed and the gain; the
    // raw, averaged and ST trend pictures all use it.
    layout = sirmon::ComputeLayout(pb_rawImage.size(), leadChecks(), SpeedSet->value(), MultiSet->value());
}

void TViewErgoForm::redrawLeadPictures()
{
    const ReviewColours colours = screenColours();
    const StressSnapshot *snap = selectedSnapshot();
    // An image that was never sized is skipped. Otherwise the background is drawn even with no
    // snapshot, so a previous trace is wiped.
    if (!pb_rawImage.isNull()) {
        QPainter p(&pb_rawImage);
        DrawReviewBackground(p, pb_rawImage.size(), layout, colours);
        if (snap)
            DrawRawSnapshot(p, layout, colours, *snap, pressedFilters());
    }
    if (!pb_avgImage.isNull()) {
        QPainter p(&pb_avgImage);
        DrawReviewBackground(p, pb_avgImage.size(), layout, colours);
        if (snap)
            DrawAveragedBeat(p, layout, colours, *snap);
    }
    // Both views are repainted from their updated images.
    pb_raw->update();
    pb_avg->update();
}

void TViewErgoForm::RefreshStTrend()
{
    // Nothing is drawn until the constructor has finished.
    if (!FReady)
        return;
    // The trend's scale is the raw page's layout, whichever page is shown.
    sizeLeadPictures();
    const QSize size = st_img->size();
    // A widget that has not been laid out has an empty size; nothing is drawn then, and the image
    // keeps its last size.
    if (size.isEmpty())
        return;
    // The image is replaced only when its size changes.
    if (st_imgImage.size() != size)
        st_imgImage = QImage(size, QImage::Format_RGB32);
    // Fills both the ST trend image and its copy on the opinion page.
    sirmon::RefreshStTrend(st_imgImage, st_img_copyImage, layout, review);
    st_img->update();
    st_img_copy->update();
}

void TViewErgoForm::RefreshPictures()
{
    sizeLeadPictures();
    redrawLeadPictures();
    RefreshStTrend();
}

QSize TViewErgoForm::pictureSizeOnPage(QWidget *view) const
{
    // A tab page not shown yet has never been laid out: its controls keep the
    // toolkit's default size, and a layout measured on that draws nothing.
    QWidget *page = view->parentWidget();
    const QWidget *shown = PageControl1->currentWidget();
    // Only for a page that is not current, while the current page has a real size: the page is
    // given that size and its layout applied, so the view gets the size it will show at.
    if (page && page != shown && shown && !shown->size().isEmpty() && page->layout()) {
        if (page->size() != shown->size())
            page->resize(shown->size());
        page->layout()->setGeometry(page->rect());
    }
    return view->size();
}

void TViewErgoForm::sizeLeadPictures()
{
    const QSize raw = pictureSizeOnPage(pb_raw);
    const QSize avg = pictureSizeOnPage(pb_avg);
    // An empty measured size keeps the old image rather than making an empty one.
    if (!raw.isEmpty() && pb_rawImage.size() != raw)
        pb_rawImage = QImage(raw, QImage::Format_RGB32);
    if (!avg.isEmpty() && pb_avgImage.size() != avg)
        pb_avgImage = QImage(avg, QImage::Format_RGB32);
    ComputeLayout();
}

void TViewErgoForm::picturesResized()
{
    // Resizes that happen during construction are ignored.
    if (FReady)
        RefreshPictures();
}

void TViewErgoForm::Splitter1Moved()
{
    RefreshStTrend();
}

// --- Events ---

void TViewErgoForm::showEvent(QShowEvent *e)
{
    // The language is applied on every show, before the base class shows the dialog.
    applyLanguage(this);
    QDialog::showEvent(e);
}

void TViewErgoForm::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // Keeps the height at MinimumHeight or more, even when the user drags it smaller.
    if (height() < MinimumHeight)
        resize(width(), MinimumHeight);
    if (!FReady)
        return;
    // The two graphs share the left panel by their stretch; the pictures
    // follow their controls.
    picturesResized();
}

void TViewErgoForm::done(int result)
{
    // Every way out (exit button, window close, Esc) answers the GDT request
    // and keeps the leads and the place.
    if (!m_closed) {
        m_closed = true;
        m_host.database().RollbackIfActive();
        answerGdtRequest();
        writeSettings();
    }
    QDialog::done(result);
}

void TViewErgoForm::readSettings()
{
    const IniFile ini(settingsFilePath());
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(ini.readBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), true));
    const QRect g = geometry();
    const WindowPos pos = readWindowPos(u"ViewTerh", {g.x(), g.y(), g.width(), g.height()});
    // The stored height is raised to MinimumHeight when it is smaller.
    setGeometry(pos.left, pos.top, pos.width, std::max(pos.height, MinimumHeight));
    const int sp = ini.readInteger(u"ViewTerh", u"SP", 520);
    // The left pane gets the stored width (520 if none) and the right pane the rest, at least 100:
    // width 1000 with sp 520 gives 480.
    Splitter1->setSizes({sp, std::max(100, width() - sp)});
}

void TViewErgoForm::writeSettings()
{
    IniFile ini(settingsFilePath());
    // All writes go in one batch; if the commit fails, this is only logged.
    ini.beginBatch();
    for (size_t c = 0; c < 12; ++c)
        ini.writeBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), leadItems[c]->isChecked());
    const QList<int> sizes = Splitter1->sizes();
    // The left pane's splitter size is saved, or Panel2's width when the splitter reports no
    // sizes.
    ini.writeInteger(u"ViewTerh", u"SP", sizes.isEmpty() ? Panel2->width() : sizes.first());
    if (!ini.commitBatch())
        WriteDebugLog(QStringLiteral("review settings not written: ") + ini.writeError());
    const QRect g = geometry();
    if (!writeWindowPos(u"ViewTerh", {g.x(), g.y(), g.width(), g.height()}))
        WriteDebugLog(QStringLiteral("review window place not written"));
}

// --- Pages ---

bool TViewErgoForm::PageControl1Changing() const
{
    // False only while the opinion is being edited and the opinion tab is the current one.
    return !(FOpinionEditing && PageControl1->currentIndex() == PageOpinion);
}

void TViewErgoForm::PageControl1Change()
{
    const int page = PageControl1->currentIndex();
    // Speed and the filter buttons apply only to the raw page; gain applies to raw and averages;
    // the ST export works only on the ST list; printing is off on the opinion page.
    const bool raw = page == PageRaw;
    SpeedLabel->setEnabled(raw);
    SpeedSet->setEnabled(raw);
    for (QToolButton *b : {btn_50Hz, btn_35Hz, btn_HighPass})
        b->setVisible(raw);
    MultiLabel->setEnabled(raw || page == PageAverages);
    MultiSet->setEnabled(raw || page == PageAverages);
    Save2ExcelBtn->setEnabled(page == PageStList);
    if (page == PageStList)
        stgrid->setFocus();
    PrintBtn->setEnabled(page != PageOpinion);
    if (page == PageOpinion) {
        // Entering the opinion tab starts editing, which only a successful OK or a Cancel ends.
        FOpinionEditing = true;
        dbMemo1->setFocus();
    }
}

// --- Lead menu ---

void TViewErgoForm::C11Click(int column)
{
    LeadFlags f = leadChecks();
    // QAction has already toggled its check; undo that first, then apply the rule.
    f[size_t(column)] = !f[size_t(column)];
    ToggleLead(f, column, 3);
    leadItems[size_t(column)]->setChecked(f[size_t(column)]);
    RefreshPictures();
}

void TViewErgoForm::All1Click(int mask)
{
    // A preset sets every item exactly as its mask says.
    const LeadFlags f = LeadsOfPreset(mask);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(f[c]);
    RefreshPictures();
}

// --- Snapshot lists ---

void TViewErgoForm::selectSnapshot(int row)
{
    // Guarded so that setting both lists' rows does not call this method again through the
    // row-changed handlers.
    m_syncing = true;
    lb_time->setCurrentRow(row);
    lb_time2->setCurrentRow(row);
    m_syncing = false;
    if (const StressSnapshot *s = selectedSnapshot()) {
        // The filter buttons start from the snapshot's header bits: 0x20 presses the mains button,
        // 0x40 the low-pass button, and high-pass always starts released.
        btn_50Hz->setChecked((s->headerWord & 0x20) != 0);
        btn_35Hz->setChecked((s->headerWord & 0x40) != 0);
        btn_HighPass->setChecked(false);
    }
    redrawLeadPictures();
}

void TViewErgoForm::lb_timeClick()
{
    if (!m_syncing)
        selectSnapshot(lb_time->currentRow());
}

void TViewErgoForm::lb_time2Click()
{
    if (!m_syncing)
        selectSnapshot(lb_time2->currentRow());
}

void TViewErgoForm::lb_timeClickCheck(int row)
{
    // Copying the check to the other list fires its itemChanged; m_syncing stops that from copying
    // back again.
    if (m_syncing || row < 0 || row >= lb_time2->count())
        return;
    m_syncing = true;
    lb_time2->item(row)->setCheckState(lb_time->item(row)->checkState());
    m_syncing = false;
}

void TViewErgoForm::lb_time2ClickCheck(int row)
{
    if (m_syncing || row < 0 || row >= lb_time->count())
        return;
    m_syncing = true;
    lb_time->item(row)->setCheckState(lb_time2->item(row)->checkState());
    m_syncing = false;
}

// --- Track bars and filters ---

void TViewErgoForm::SpeedSetChange()
{
    // Speed and gain change the layout, so everything is re-sized and redrawn, including the ST
    // trend.
    RefreshPictures();
}

void TViewErgoForm::MultiSetChange()
{
    RefreshPictures();
}

void TViewErgoForm::btn_50HzClick()
{
    // Released mains filter (or pressed high-pass) takes the low-pass with it.
    if (btn_35Hz->isChecked() && !btn_50Hz->isChecked())
        btn_35Hz->setChecked(false);
    redrawLeadPictures();
}

void TViewErgoForm::btn_HighPassClick()
{
    // Low-pass and high-pass are never both pressed: pressing high-pass releases low-pass.
    if (btn_35Hz->isChecked() && btn_HighPass->isChecked())
        btn_35Hz->setChecked(false);
    redrawLeadPictures();
}

void TViewErgoForm::btn_35HzClick()
{
    // The low-pass button drives the mains button: pressing it presses mains, and releasing it
    // releases mains.
    btn_50Hz->setChecked(btn_35Hz->isChecked());
    redrawLeadPictures();
}

// --- Opinion and leaving ---

void TViewErgoForm::OkBtnClick()
{
    try {
        // The update runs inside a WriteScope and is committed only after it has executed; a
        // DbError stops it before the state below changes.
        WriteScope w(m_host.database());
        QSqlQuery q = w.SetSql(QStringLiteral("update ecg set comment=:acomment where code=:acode"));
        SetParamString(q, QStringLiteral(":acomment"), FieldType::Memo, dbMemo1->toPlainText());
        SetParamInteger(q, QStringLiteral(":acode"), FieldType::Integer, m_host.viewedEcgCode());
        w.Exec(q);
        w.Commit();
    } catch (const DbError &e) {
        // The opinion stays in the memo, unsaved; the page stays open.
        WriteDebugLog(QStringLiteral("review opinion not saved: ") + e.message());
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        return;
    }
    // Success ends editing, so the page-change handler lets the switch to the graphs through;
    // FOpinionSaved allows the GDT answer on close.
    FOpinionEditing = false;
    FOpinionSaved = true;
    PageControl1->setCurrentIndex(PageGraphs);
}

void TViewErgoForm::CancelBtnClick()
{
    try {
        QSqlQuery q =
            m_host.database().OpenSql(QStringLiteral("select comment from ecg where code=?"), {m_host.viewedEcgCode()});
        // The stored comment is reloaded over any edits; if there is no row, the memo is emptied.
        dbMemo1->setPlainText(q.isValid() ? MemoText(q.value(0)) : QString());
    } catch (const DbError &e) {
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        return;
    }
    FOpinionEditing = false;
    PageControl1->setCurrentIndex(PageGraphs);
}

void TViewErgoForm::RxSpeedButton1Click()
{
    // The exit button goes through done, the same path as closing the window or pressing Esc.
    done(QDialog::Accepted);
}

void TViewErgoForm::answerGdtRequest()
{
    // Answers only in GDT mode, only when an opinion was saved while the dialog was open, and only
    // when the answer mode is not 3.
    if (m_host.gdtMode() && FOpinionSaved && m_host.gdtAnswerMode() != 3) {
        QDateTime when;
        try {
            QSqlQuery q = m_host.database().OpenSql(QStringLiteral("select ekgdate from ecg where code=?"),
                                                    {m_host.viewedEcgCode()});
            if (q.isValid())
                when = q.value(0).toDateTime();
        } catch (const DbError &e) {
            WriteDebugLog(QStringLiteral("review date not read: ") + e.message());
        }
        // If the date could not be read, because of a failed query or a missing row, no block is
        // sent.
        if (when.isValid()) {
            QList<GdtLine> block{{QStringLiteral("8402"), QStringLiteral("EKG00")},
                                 {QStringLiteral("6200"), when.date().toString(QStringLiteral("ddMMyyyy"))},
                                 {QStringLiteral("6201"), when.time().toString(QStringLiteral("hhmmss"))}};
            // The memo's lines: a last line break opens no further line.
            QStringList lines = dbMemo1->toPlainText().split(QLatin1Char('\n'));
            // "a\nb\n" splits into a, b and an empty string; dropping the empty last part gives
            // two 6227 lines, and an empty memo gives none.
            if (lines.last().isEmpty())
                lines.removeLast();
            for (const QString &line : lines)
                block.append({QStringLiteral("6227"), line});
            m_host.appendGdtAnswerBlock(block);
        }
    }
}

void TViewErgoForm::PrintBtnClick()
{
    // The PrintAction hook is used when it is set; otherwise the built-in report is printed.
    if (PrintAction)
        PrintAction(*this);
    else
        printReport();
}

void TViewErgoForm::Save2ExcelBtnClick()
{
    // The SaveStListAction hook is used when it is set; otherwise the built-in ST list save runs.
    if (SaveStListAction)
        SaveStListAction(*this);
    else
        saveStList();
}

} // namespace sirmon
