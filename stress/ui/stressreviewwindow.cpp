/*
 * Shows one decoded stress test in a modal dialog with tabs for the graphs and ST trend, the raw
 * ECG, the averaged beats, the ST and BP grids, the written opinion and a hidden pdf page. The
 * member `review` holds everything shown: decodeRecords fills the snapshot lists, graphs, result
 * labels and grids from it. The pictures always follow the same chain: sizeLeadPictures resizes
 * the bitmaps and recomputes `layout`, then redrawLeadPictures and refreshStTrend paint with that
 * layout. `ready` blocks refreshes while the window is being built, and `m_syncing` stops the two
 * snapshot lists from echoing each other's changes. Leaving through done rolls back any open
 * transaction, answers the GDT request and stores the leads and window place, once only.
 */
#include "stress/ui/stressreviewwindow.h"

#include "core/arialfont.h"
#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/ui/language.h"
#include "core/windowpos.h"
#include "core/writescope.h"
#include "core/ui/named.h"
#include "stress/ui/pictureview.h"
#include "stress/ui/stresslanguage.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsTextItem>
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
#include "core/ui/datagrid.h"

#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {

// Pixel widths of the ST grid's columns, one per StressReview::stColumns. setGridTitles applies
// them, and fillGrids later widens any column whose text is longer.
constexpr int StGridWidths[StressReview::stColumns] = {64, 53, 40, 41, 44, 40, 41, 40, 40, 39, 39, 37, 37, 41};
// The window's lowest height in pixels. It is set as the minimum in the constructor and enforced
// again in resizeEvent and readSettings, so a smaller stored height is raised to it.
constexpr int MinimumHeight = 300;

// Menu order of the single-lead items, by column.
constexpr int MenuColumns[12] = {0, 1, 2, 5, 4, 3, 6, 7, 8, 9, 10, 11};
// Paired by position with MenuColumns: item i shows MenuCaptions[i] and toggles column
// MenuColumns[i], so the fourth item, "aVF", acts on column 5.
const char *const MenuCaptions[12] = {"C I", "C II", "C III", "aVF", "aVL", "aVR",
                                      "V1",  "V2",   "V3",    "V4",  "V5",  "V6"};

// A named tool button. The checkable ones keep a down state, which pressedFilters and the filter
// handlers read.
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
    // The chart is handed to the QChartView made below, and the axes are parented to the chart.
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
        // One tick per step plus the zero tick: max 200 with step 50 gives 5 ticks (0, 50, 100,
        // 150, 200), and max 5 with step 5 gives 2 ticks.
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
    axis(xTitle, xMax, xStep, Qt::AlignBottom);
    axis(yTitle, yMax, yStep, Qt::AlignLeft);
    auto *view = named(new QChartView(chart, parent), name);
    // The Y axis's title runs along the plot's height and is cut short where
    // it does not fit: the graph is never lower than the title beside the X
    // axis's labels and title.
    const QFontMetrics fm(font);
    // A fixed allowance for the view's frame and the chart's margins, added to the title's width
    // and two text lines.
    constexpr int framesAndMargins = 40;
    const int titleWidth = fm.horizontalAdvance(yTitle);
    // The floor never goes below 120 px. For example, a 200 px title with 14 px lines gives 200 +
    // 28 + 40 = 268 px.
    view->setMinimumHeight(std::max(120, titleWidth + 2 * fm.height() + framesAndMargins));
    // The chart's own spacing around its plot depends on the fonts and labels
    // it is given, and it fits the title as a text item with its document
    // margins: where the plot still comes out lower than that item is wide,
    // the graph grows by what is missing.
    QGraphicsTextItem titleItem;
    titleItem.setFont(font);
    titleItem.setHtml(yTitle);
    const qreal titleItemWidth = titleItem.boundingRect().width();
    // The title item's width is measured once, because neither the font nor the text changes
    // afterwards. The lambda therefore captures only a number and the view.
    QObject::connect(chart, &QChart::plotAreaChanged, view, [view, titleItemWidth](const QRectF &plot) {
        // For example, a 210 px wide title item over a plot 180 px high gives missing = 30, and
        // the minimum becomes the current height plus 30. The minimum only ever grows.
        const int missing = int(std::ceil(titleItemWidth - plot.height()));
        if (missing > 0)
            view->setMinimumHeight(std::max(view->minimumHeight(), view->height() + missing));
    });
    return view;
}

// Returns the first axis of that orientation as a QValueAxis, or null when there is none or it is
// of another kind. makeGraph adds exactly one axis per orientation, so addSeries finds both.
QValueAxis *axisOf(QChartView *view, Qt::Orientation o)
{
    const auto axes = view->chart()->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

QLineSeries *addSeries(QChartView *view, const QColor &colour, const QList<QPointF> &points)
{
    // The series is parented to the chart and attached to both value axes. This makes it use their
    // ranges, which fillGraphs sets after the points are added.
    auto *s = new QLineSeries(view->chart());
    s->setColor(colour);
    s->append(points);
    view->chart()->addSeries(s);
    s->attachAxis(axisOf(view, Qt::Horizontal));
    s->attachAxis(axisOf(view, Qt::Vertical));
    return s;
}

// A heart-rate line per run of measured rows; a lone row is a point, as on
// the live graph.
void addHrLines(QChartView *view, const QColor &colour, const QList<QList<QPointF>> &lines, const QString &name)
{
    // Each run becomes its own series, so no line is drawn across the gap between two runs. Every
    // series of one call shares the same object name.
    for (const QList<QPointF> &line : lines) {
        QLineSeries *s = addSeries(view, colour, line);
        s->setObjectName(name);
        s->setPointsVisible(line.size() == 1);
    }
}

} // namespace

// `ready` stays false through buildUi and readSettings. Until then, the resize and splitter
// signals fired by setGeometry and setSizes leave the pictures alone. pageChanged then sets up the
// tool bar for the first page.
StressReviewWindow::StressReviewWindow(StressReviewHost &host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("ViewErgoForm"));
    setModal(true);
    resize(1000, 700);
    setMinimumHeight(MinimumHeight);
    ready = false;
    opinionEditing = false;
    opinionSaved = false;
    buildUi();
    readSettings();
    // The pdf tab is only hidden, not removed, so the tab indices that the Page constants compare
    // against stay as buildUi added them.
    pages->setTabVisible(PagePdf, false);
    pageChanged();
    // Passes the object names of the sixteen result labels that buildUi creates through its result
    // lambda.
    tagStressWindow(this, {QStringLiteral("e_program"), QStringLiteral("l_startw"), QStringLiteral("l_maxw"),
                           QStringLiteral("l_interval"), QStringLiteral("l_incw"), QStringLiteral("l_handincw"),
                           QStringLiteral("l_recW"), QStringLiteral("l_recint"), QStringLiteral("st_label"),
                           QStringLiteral("l_elvartHR"), QStringLiteral("l_tenymaxw"), QStringLiteral("l_MET"),
                           QStringLiteral("l_maxhr"), QStringLiteral("l_startrec"),
                           QStringLiteral("VisszaallasHrLabel"), QStringLiteral("VisszaAllasTimeLabel")});
    applyButtonGlyphs(this);
    ready = true;
}

StressReviewWindow::~StressReviewWindow() = default;

// Tabs are added in this order: Grafikon, Nyers EKG, Atlagok, ST lista, BP lista, Vélemény, pdf.
// pageChanged and the page guard compare pages->currentIndex() against the Page constants by that
// position.
void StressReviewWindow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    printButton = toolButton(this, "PrintBtn", QStringLiteral("Nyomtatás"));
    printButton->setToolTip(QStringLiteral("Lelet nyomtatása "));
    exportStListButton = toolButton(this, "Save2ExcelBtn", QStringLiteral("ST lista"));
    exportStListButton->setToolTip(QStringLiteral("ST lista rögzítése"));
    notchFilterButton = toolButton(this, "btn_50Hz", QStringLiteral("50Hz"), true);
    lowPassButton = toolButton(this, "btn_35Hz", QStringLiteral("30Hz"), true);
    highPassButton = toolButton(this, "btn_HighPass", QStringLiteral("HPass"), true);
    speedLabel = named(new QLabel(QStringLiteral("Eltérítés"), this), "SpeedLabel");
    speedSlider = named(new QSlider(Qt::Horizontal, this), "SpeedSet");
    // Both sliders run from 1 to 4, with speed starting at 2 and gain at 3. computeLayout reads
    // their current values for each layout.
    speedSlider->setRange(1, 4);
    speedSlider->setValue(2);
    gainLabel = named(new QLabel(QStringLiteral("Erősítés"), this), "MultiLabel");
    gainSlider = named(new QSlider(Qt::Horizontal, this), "MultiSet");
    gainSlider->setRange(1, 4);
    gainSlider->setValue(3);
    printTrendsCheck = named(new QCheckBox(QStringLiteral("Trendek nyomtatása"), this), "cb_elsolap");
    printStCheck = named(new QCheckBox(QStringLiteral("ST nyomtatása"), this), "cb_masodiklap");
    printTablesCheck = named(new QCheckBox(QStringLiteral("ST/BP táblázat nyomtatása"), this), "cb_harmadiklap");
    // All three print boxes start ticked, the same defaults as StressPrintChoice.
    for (QCheckBox *c : {printTrendsCheck, printStCheck, printTablesCheck})
        c->setChecked(true);
    exitButton = toolButton(this, "ExitBtn", QStringLiteral("Kilépés"));
    // Tool bar order from left to right. The exit button sits after the stretch, followed by a
    // fixed 60 px gap.
    for (QWidget *w : std::initializer_list<QWidget *>{printButton, exportStListButton, notchFilterButton, lowPassButton, highPassButton,
                                                       speedLabel, speedSlider, gainLabel, gainSlider, printTrendsCheck,
                                                       printStCheck, printTablesCheck})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(exitButton);
    bar->addSpacing(60);

    pages = named(new QTabWidget(this), "PageControl1");
    outer->addWidget(pages, 1);

    // Lead menu: one item per lead, presets below.
    leadMenu = named(new QMenu(this), "Ch_popup");
    // The menu is built in MenuColumns order, but leadItems is indexed by column. leadChecks,
    // readSettings and writeSettings therefore work by column, whatever the item's place in the
    // menu.
    for (int i = 0; i < 12; ++i) {
        const int column = MenuColumns[i];
        QAction *a = leadMenu->addAction(QString::fromLatin1(MenuCaptions[i]));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, [this, column] { toggleLead(column); });
        leadItems[size_t(column)] = a;
    }
    QMenu *presets = leadMenu->addMenu(QStringLiteral("Presets"));
    // Each preset action keeps its mask in data(), and triggering it sets all twelve lead checks
    // at once through showLeadPreset.
    for (int i = 0; i < StressLeadPresets; ++i) {
        const LeadPreset &p = LeadPresets[size_t(i)];
        QAction *a = presets->addAction(QString::fromLatin1(p.caption));
        a->setData(p.mask);
        connect(a, &QAction::triggered, this, [this, mask = p.mask] { showLeadPreset(mask); });
        presetItems << a;
    }
    // A right click on any picture that is given this opens the lead menu at the click, mapped to
    // screen coordinates.
    auto withMenu = [this](QWidget *w) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &at) { leadMenu->popup(w->mapToGlobal(at)); });
    };

    // "Grafikon": graphs and results on the left, the ST trend on the right.
    auto *graphs = new QWidget;
    auto *graphsLayout = new QHBoxLayout(graphs);
    graphSplitter = named(new QSplitter(Qt::Horizontal, graphs), "Splitter1");
    graphsLayout->addWidget(graphSplitter);
    graphPanel = named(new QWidget(graphSplitter), "Panel2");
    auto *left = new QVBoxLayout(graphPanel);
    loadGraph = makeGraph(graphPanel, "TerhelesGraph", QStringLiteral("Idő [perc]"),
                              QStringLiteral("Load[ W ] - HR[/min] - BP [Hgmm]"), 5, 5, 200, 50);
    hrLoadGraph = makeGraph(graphPanel, "hr_terhgraph", QStringLiteral("Terhelés [W]"), QStringLiteral("HR [/min]"), 100,
                             20, 200, 50);
    left->addWidget(loadGraph, 1);
    left->addWidget(hrLoadGraph, 1);
    auto *results = new QGridLayout;
    left->addLayout(results);
    // The result lambda puts two caption/value pairs on each grid row: row / 2 is the grid row and
    // (row % 2) * 2 is the caption's column. The fifth call (row 4) lands on grid row 2, columns
    // 0–1, and the sixth on grid row 2, columns 2–3. m_captionOf links each value label to its
    // caption.
    int row = 0;
    auto result = [&](QLabel *&label, const char *name, const QString &caption) {
        auto *captionLabel = new QLabel(caption, graphPanel);
        results->addWidget(captionLabel, row / 2, (row % 2) * 2);
        label = named(new QLabel(QStringLiteral("-"), graphPanel), name);
        m_captionOf.insert(label, captionLabel);
        results->addWidget(label, row / 2, (row % 2) * 2 + 1);
        ++row;
    };
    result(programLabel, "e_program", QStringLiteral("Terhelési program"));
    result(startWLabel, "l_startw", QStringLiteral("Kezdeti (W)"));
    result(maxWLabel, "l_maxw", QStringLiteral("Maximum(W)"));
    result(intervalLabel, "l_interval", QStringLiteral("Intervallum(s)"));
    result(incWLabel, "l_incw", QStringLiteral("Emelés(W)"));
    result(handIncWLabel, "l_handincw", QStringLiteral("Kézi emelés(W)"));
    result(recWLabel, "l_recW", QStringLiteral("'Recovery' (W)"));
    result(recIntervalLabel, "l_recint", QStringLiteral("'Recovery' interval.(s)"));
    result(stPositionLabel, "st_label", QStringLiteral("ST pozició"));
    result(expectedHrLabel, "l_elvartHR", QStringLiteral("Elvárt HR"));
    result(maxLoadLabel, "l_tenymaxw", QStringLiteral("Max terhelés(W)"));
    result(metLabel, "l_MET", QStringLiteral("MET"));
    result(maxHrLabel, "l_maxhr", QStringLiteral("Max HR"));
    result(recoveryStartLabel, "l_startrec", QStringLiteral("Recovery kezdete"));
    result(recoveryHrLabel, "VisszaallasHrLabel", QStringLiteral("Visszaállási HR"));
    result(recoveryTimeLabel, "VisszaAllasTimeLabel", QStringLiteral("Visszaállás ideje"));
    continuousLabel = named(new QLabel(QStringLiteral("Folyamatos emelés"), graphPanel), "l_cont");
    continuousLabel->setVisible(false);
    // After the sixteen results, row is 16, so this label goes on grid row 9 and spans all four
    // columns.
    results->addWidget(continuousLabel, row / 2 + 1, 0, 1, 4);
    resultsTitleLabel = named(new QLabel(QStringLiteral("Terhelés eredménye"), graphPanel), "EredmenyLabel");
    resultsTitleLabel->setVisible(false);
    // The ST trend view paints stTrendImage. A resize of the view and a move of the splitter both
    // lead to refreshStTrend.
    stTrendView = new PictureView(stTrendImage, graphSplitter);
    stTrendView->setObjectName(QStringLiteral("st_img"));
    stTrendView->resized = [this] { graphSplitterMoved(); };
    withMenu(stTrendView);
    // With stretch on the trend side only, extra window width goes to the ST trend while the graph
    // panel keeps its width.
    graphSplitter->setStretchFactor(1, 1);
    connect(graphSplitter, &QSplitter::splitterMoved, this, [this] { graphSplitterMoved(); });
    pages->addTab(graphs, QStringLiteral("Grafikon"));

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
        // Capped at 160 px so that the picture takes the rest of the page's width.
        list->setMaximumWidth(160);
        l->addWidget(view, 1);
        l->addWidget(list);
        pages->addTab(page, caption);
    };
    snapshotPage(rawView, rawImage, "pb_raw", rawSnapshotList, "lb_time", QStringLiteral("Nyers EKG"));
    snapshotPage(averagesView, averagesImage, "pb_avg", averagesSnapshotList, "lb_time2", QStringLiteral("Atlagok"));
    // Choosing a row or ticking an item in either list is mirrored into the other list. m_syncing
    // keeps each mirror from bouncing back.
    connect(rawSnapshotList, &QListWidget::currentRowChanged, this, [this] { rawSnapshotChosen(); });
    connect(averagesSnapshotList, &QListWidget::currentRowChanged, this, [this] { averagesSnapshotChosen(); });
    connect(rawSnapshotList, &QListWidget::itemChanged, this, [this](QListWidgetItem *it) { rawSnapshotChecked(rawSnapshotList->row(it)); });
    connect(averagesSnapshotList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *it) { averagesSnapshotChecked(averagesSnapshotList->row(it)); });

    // "ST lista" and "BP lista".
    auto gridPage = [&](DataGrid *&grid, const char *name, int columns, const QString &caption) {
        grid = named(new DataGrid, name);
        grid->setFixedCols(0);
        grid->setColCount(columns);
        grid->setRows(2);
        grid->setDefaultRowHeight(20);
        pages->addTab(grid, caption);
    };
    gridPage(stGrid, "stgrid", StressReview::stColumns, QStringLiteral("ST lista"));
    gridPage(bpGrid, "bpgrid", StressReview::bpColumns, QStringLiteral("BP lista"));
    QStringList stTitles, bpTitles;
    QList<int> stWidths;
    for (int c = 0; c < StressReview::stColumns; ++c) {
        stTitles << StressReview::stTitle(c);
        stWidths << StGridWidths[c];
    }
    for (int c = 0; c < StressReview::bpColumns; ++c)
        bpTitles << StressReview::bpTitle(c);
    // Only the ST grid gets preset widths. The BP grid's empty list leaves its columns at their
    // default width.
    setGridTitles(stGrid, stTitles, stWidths);
    setGridTitles(bpGrid, bpTitles, {});

    // "Vélemény": the ST picture's copy and the opinion.
    auto *opinion = new QWidget;
    auto *ol = new QHBoxLayout(opinion);
    stTrendCopyView = new PictureView(stTrendCopyImage, opinion);
    stTrendCopyView->setObjectName(QStringLiteral("st_img_copy"));
    withMenu(stTrendCopyView);
    ol->addWidget(stTrendCopyView, 1);
    auto *memoSide = new QVBoxLayout;
    ol->addLayout(memoSide, 1);
    opinionEdit = named(new QPlainTextEdit(opinion), "dbMemo1");
    memoSide->addWidget(opinionEdit, 1);
    auto *okRow = new QHBoxLayout;
    memoSide->addLayout(okRow);
    saveOpinionButton = named(new QPushButton(QStringLiteral("OK"), opinion), "OkBtn");
    cancelOpinionButton = named(new QPushButton(QStringLiteral("Mégsem"), opinion), "CancelBtn");
    okRow->addWidget(saveOpinionButton);
    okRow->addWidget(cancelOpinionButton);
    pages->addTab(opinion, QStringLiteral("Vélemény"));
    pages->addTab(new QWidget, QStringLiteral("pdf"));

    // While the opinion is being edited, any attempt to leave its page is turned back. m_pageGuard
    // makes the handler ignore the currentChanged fired by that setCurrentIndex, and m_lastPage is
    // updated only for changes that go through.
    connect(pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_pageGuard)
            return;
        if (m_lastPage == PageOpinion && index != PageOpinion && opinionEditing) {
            // The opinion is confirmed or discarded before the page is left.
            m_pageGuard = true;
            pages->setCurrentIndex(PageOpinion);
            m_pageGuard = false;
            return;
        }
        m_lastPage = index;
        pageChanged();
    });
    connect(speedSlider, &QSlider::valueChanged, this, [this] { speedChanged(); });
    connect(gainSlider, &QSlider::valueChanged, this, [this] { gainChanged(); });
    connect(notchFilterButton, &QToolButton::clicked, this, [this] { notchFilterToggled(); });
    connect(lowPassButton, &QToolButton::clicked, this, [this] { lowPassToggled(); });
    connect(highPassButton, &QToolButton::clicked, this, [this] { highPassToggled(); });
    connect(saveOpinionButton, &QPushButton::clicked, this, [this] { saveOpinion(); });
    connect(cancelOpinionButton, &QPushButton::clicked, this, [this] { cancelOpinion(); });
    connect(exitButton, &QToolButton::clicked, this, [this] { exitWindow(); });
    connect(printButton, &QToolButton::clicked, this, [this] { print(); });
    connect(exportStListButton, &QToolButton::clicked, this, [this] { exportStList(); });
}

// --- Grids ---

void StressReviewWindow::setGridRowCount(DataGrid *grid, int rows)
{
    // At least one row always remains, so the title row survives a review with no rows at all.
    grid->setRows(std::max(rows, 1));
}

void StressReviewWindow::setGridCell(DataGrid *grid, int col, int row, const QString &text)
{
    grid->setCells(col, row, text);
}

void StressReviewWindow::setGridTitles(DataGrid *grid, const QStringList &titles, const QList<int> &widths)
{
    grid->setColCount(int(titles.size()));
    for (int c = 0; c < titles.size(); ++c) {
        grid->columnItem(c).title().setCaption(titles[c]);
        grid->columnItem(c).title().setAlignment(GridAlignment::Center);
        // Titles are also written as the cells of row 0, which is why fillGrids writes data from
        // row 1.
        grid->setCells(c, 0, titles[c]);
        if (c < widths.size())
            grid->setColWidths(c, widths[c]);
    }
}

// --- Decoding ---

void StressReviewWindow::decodeRecords()
{
    // m_syncing is set while the lists are rebuilt, so the itemChanged signals from setCheckState
    // are not mirrored into the other list mid-build. Each snapshot gets one unchecked, checkable
    // item in both lists.
    m_syncing = true;
    rawSnapshotList->clear();
    averagesSnapshotList->clear();
    for (const QString &text : review.items)
        for (QListWidget *lb : {rawSnapshotList, averagesSnapshotList}) {
            auto *it = new QListWidgetItem(text, lb);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    m_syncing = false;
    // The first snapshot is selected only when there is one. Otherwise both pictures keep their
    // plain background.
    if (!review.items.isEmpty())
        selectSnapshot(0);
    fillGraphs();
    fillResults();
    fillGrids();
}

void StressReviewWindow::fillGraphs()
{
    // The time graph's series and ranges are set only when the review reports it as drawn. The
    // heart-rate/load graph is always filled.
    const StressTimeGraph t = review.timeGraph();
    if (t.drawn) {
        axisOf(loadGraph, Qt::Horizontal)->setRange(0, t.xMax);
        // The load and recovery series are kept in members. The heart-rate and blood-pressure
        // series are owned by the chart alone.
        m_loadLine = addSeries(loadGraph, Qt::yellow, t.load);
        m_recoveryLine = addSeries(loadGraph, Qt::red, t.recovery);
        addHrLines(loadGraph, Qt::cyan, t.hr, QStringLiteral("hr"));
        for (const QList<QPointF> &bp : t.bp)
            addSeries(loadGraph, Qt::green, bp);
        axisOf(loadGraph, Qt::Vertical)->setRange(0, t.yMax);
        // Ticks stay 50 apart: a yMax of 250 gives 6 ticks.
        axisOf(loadGraph, Qt::Vertical)->setTickCount(int(t.yMax / 50) + 1);
    }
    const StressHrLoadGraph h = review.hrLoadGraph();
    addHrLines(hrLoadGraph, Qt::yellow, h.lines, QStringLiteral("hrload"));
    axisOf(hrLoadGraph, Qt::Horizontal)->setRange(0, h.xMax);
    axisOf(hrLoadGraph, Qt::Horizontal)->setLabelFormat(QStringLiteral("%.0f"));
    axisOf(hrLoadGraph, Qt::Vertical)->setRange(0, h.yMax);
}

void StressReviewWindow::fillResults()
{
    // The results are computed with the host's patient weight. Each label only shows the text that
    // the results give it.
    const StressReviewResults r = review.results(m_host.patientWeight());
    programLabel->setText(r.program);
    startWLabel->setText(r.startW);
    maxWLabel->setText(r.maxW);
    intervalLabel->setText(r.interval);
    incWLabel->setText(r.incW);
    handIncWLabel->setText(r.handIncW);
    recWLabel->setText(r.recW);
    recIntervalLabel->setText(r.recInterval);
    stPositionLabel->setText(r.stPosition);
    continuousLabel->setVisible(r.continuous);
    expectedHrLabel->setText(r.expectedHr);
    maxLoadLabel->setText(r.maxLoad);
    metLabel->setText(r.met);
    maxHrLabel->setText(r.maxHr);
    recoveryStartLabel->setText(r.recoveryStart);
    recoveryHrLabel->setText(r.recoveryHr);
    recoveryTimeLabel->setText(r.recoveryTime);
}

void StressReviewWindow::fillGrids()
{
    // Row 0 is the title row, so values fill rows 1 up to stRowCount() − 1. For example, a count
    // of 5 fills rows 1–4.
    setGridRowCount(stGrid, review.stRowCount());
    for (int r = 1; r < review.stRowCount(); ++r)
        for (int c = 0; c < StressReview::stColumns; ++c)
            setGridCell(stGrid, c, r, review.stCell(c, r));
    setGridRowCount(bpGrid, review.bpRowCount());
    for (int r = 1; r < review.bpRowCount(); ++r)
        for (int c = 0; c < StressReview::bpColumns; ++c)
            setGridCell(bpGrid, c, r, review.bpCell(c, r));
    // A value shown cut ("-0.0" for -0.04) would be read wrong.
    stGrid->widenColumnsToText();
    bpGrid->widenColumnsToText();
}

// --- Pictures ---

LeadFlags StressReviewWindow::leadChecks() const
{
    // A flag per column (0–11), read from the menu's check marks.
    LeadFlags f{};
    for (size_t c = 0; c < 12; ++c)
        f[c] = leadItems[c]->isChecked();
    return f;
}

const StressSnapshot *StressReviewWindow::selectedSnapshot() const
{
    // Both lists are kept on the same row by selectSnapshot, so the raw list's current row stands
    // for both. The result is null for row −1 or for a row past the decoded snapshots.
    const int row = rawSnapshotList->currentRow();
    return row >= 0 && size_t(row) < review.snapshots.size() ? &review.snapshots[size_t(row)] : nullptr;
}

ReviewFilters StressReviewWindow::pressedFilters() const
{
    ReviewFilters f;
    f.notch = notchFilterButton->isChecked();
    f.lowPass = lowPassButton->isChecked();
    f.highPass = highPassButton->isChecked();
    return f;
}

void StressReviewWindow::computeLayout()
{
    // The layout is built from the raw picture's size and is used for the averages picture and the
    // ST trend as well.
    layout = sirmon::computeLayout(rawImage.size(), leadChecks(), speedSlider->value(), gainSlider->value());
}

void StressReviewWindow::redrawLeadPictures()
{
    // Paints into the existing bitmaps without resizing them, so callers size them first. A null
    // bitmap, one that has never been laid out, is skipped. The background is always redrawn, and
    // a trace is added only for a selected snapshot; only the raw strip gets the pressed filters.
    const ReviewColours colours = screenColours();
    const StressSnapshot *snap = selectedSnapshot();
    if (!rawImage.isNull()) {
        QPainter p(&rawImage);
        drawReviewBackground(p, rawImage.size(), layout, colours);
        if (snap)
            drawRawSnapshot(p, layout, colours, *snap, pressedFilters());
    }
    if (!averagesImage.isNull()) {
        QPainter p(&averagesImage);
        drawReviewBackground(p, averagesImage.size(), layout, colours);
        if (snap)
            drawAveragedBeat(p, layout, colours, *snap);
    }
    rawView->update();
    averagesView->update();
}

void StressReviewWindow::refreshStTrend()
{
    if (!ready)
        return;
    // The trend's scale is the raw page's layout, whichever page is shown.
    sizeLeadPictures();
    const QSize size = stTrendView->size();
    if (size.isEmpty())
        return;
    // The bitmap is replaced only when the view's size changes, so plain redraws reuse it.
    if (stTrendImage.size() != size)
        stTrendImage = QImage(size, QImage::Format_RGB32);
    sirmon::refreshStTrend(stTrendImage, stTrendCopyImage, layout, review);
    stTrendView->update();
    stTrendCopyView->update();
}

void StressReviewWindow::refreshPictures()
{
    // The order matters: the bitmaps and layout are brought to the new size first, then both lead
    // pictures and the trend are drawn with that layout.
    sizeLeadPictures();
    redrawLeadPictures();
    refreshStTrend();
}

QSize StressReviewWindow::pictureSizeOnPage(QWidget *view) const
{
    // A tab page not shown yet has never been laid out: its controls keep the
    // toolkit's default size, and a layout measured on that draws nothing.
    QWidget *page = view->parentWidget();
    const QWidget *shown = pages->currentWidget();
    // The hidden page is laid out to the shown page's size only when it has a layout and the shown
    // page already has a real size. Otherwise the view's current size is returned as it is.
    if (page && page != shown && shown && !shown->size().isEmpty() && page->layout()) {
        if (page->size() != shown->size())
            page->resize(shown->size());
        page->layout()->setGeometry(page->rect());
    }
    return view->size();
}

void StressReviewWindow::sizeLeadPictures()
{
    const QSize raw = pictureSizeOnPage(rawView);
    const QSize avg = pictureSizeOnPage(averagesView);
    // An empty size keeps the old bitmap, so a page that cannot be measured yet does not lose its
    // picture.
    if (!raw.isEmpty() && rawImage.size() != raw)
        rawImage = QImage(raw, QImage::Format_RGB32);
    if (!avg.isEmpty() && averagesImage.size() != avg)
        averagesImage = QImage(avg, QImage::Format_RGB32);
    computeLayout();
}

void StressReviewWindow::picturesResized()
{
    if (ready)
        refreshPictures();
}

void StressReviewWindow::graphSplitterMoved()
{
    refreshStTrend();
}

// --- Events ---

void StressReviewWindow::showEvent(QShowEvent *e)
{
    // The language is applied at every show, before the base class shows the dialog.
    applyLanguage(this);
    QDialog::showEvent(e);
}

void StressReviewWindow::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // This also catches a resize made by code or a stored geometry that would go below the minimum
    // height.
    if (height() < MinimumHeight)
        resize(width(), MinimumHeight);
    if (!ready)
        return;
    // The two graphs share the left panel by their stretch; the pictures
    // follow their controls.
    picturesResized();
}

void StressReviewWindow::done(int result)
{
    // Every way out (exit button, window close, Esc) answers the GDT request
    // and keeps the leads and the place.
    if (!m_closed) {
        m_closed = true;
        // Any open database transaction is rolled back before the GDT answer reads from the
        // database.
        m_host.database().rollbackIfActive();
        answerGdtRequest();
        writeSettings();
    }
    QDialog::done(result);
}

void StressReviewWindow::readSettings()
{
    const IniFile ini(settingsFilePath());
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(ini.readBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), true));
    const QRect g = geometry();
    // readWindowPos falls back to the current geometry, and the height is raised to MinimumHeight
    // if it is lower.
    const WindowPos pos = readWindowPos(u"ViewTerh", {g.x(), g.y(), g.width(), g.height()});
    setGeometry(pos.left, pos.top, pos.width, std::max(pos.height, MinimumHeight));
    // The left pane's stored width defaults to 520. The trend side gets the rest but at least 100
    // px: with a width of 1000, that is 520 and 480.
    const int sp = ini.readInteger(u"ViewTerh", u"SP", 520);
    graphSplitter->setSizes({sp, std::max(100, width() - sp)});
}

void StressReviewWindow::writeSettings()
{
    IniFile ini(settingsFilePath());
    ini.beginBatch();
    for (size_t c = 0; c < 12; ++c)
        ini.writeBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), leadItems[c]->isChecked());
    const QList<int> sizes = graphSplitter->sizes();
    // Stores the left pane's width, falling back to the graph panel's width when the splitter
    // reports no sizes.
    ini.writeInteger(u"ViewTerh", u"SP", sizes.isEmpty() ? graphPanel->width() : sizes.first());
    // A failed write is only logged, so leaving the window goes ahead regardless.
    if (!ini.commitBatch())
        writeDebugLog(QStringLiteral("review settings not written: ") + ini.writeError());
    const QRect g = geometry();
    if (!writeWindowPos(u"ViewTerh", {g.x(), g.y(), g.width(), g.height()}))
        writeDebugLog(QStringLiteral("review window place not written"));
}

// --- Pages ---

bool StressReviewWindow::pageMayChange() const
{
    // False only while an opinion is being edited on its own page.
    return !(opinionEditing && pages->currentIndex() == PageOpinion);
}

void StressReviewWindow::pageChanged()
{
    // Speed and the filter buttons apply only to the raw page, and gain to the raw and averages
    // pages. Exporting works only on the ST list, and printing from anywhere but the opinion page.
    const int page = pages->currentIndex();
    const bool raw = page == PageRaw;
    speedLabel->setEnabled(raw);
    speedSlider->setEnabled(raw);
    for (QToolButton *b : {notchFilterButton, lowPassButton, highPassButton})
        b->setVisible(raw);
    gainLabel->setEnabled(raw || page == PageAverages);
    gainSlider->setEnabled(raw || page == PageAverages);
    exportStListButton->setEnabled(page == PageStList);
    if (page == PageStList)
        stGrid->setFocus();
    printButton->setEnabled(page != PageOpinion);
    // Entering the opinion page starts editing, and the tab guard in buildUi then holds the page
    // until saveOpinion or cancelOpinion clears the flag.
    if (page == PageOpinion) {
        opinionEditing = true;
        opinionEdit->setFocus();
    }
}

// --- Lead menu ---

void StressReviewWindow::toggleLead(int column)
{
    LeadFlags f = leadChecks();
    // QAction has already toggled its check; undo that first, then apply the rule.
    f[size_t(column)] = !f[size_t(column)];
    // The value 3 is passed as it stands. toggleLeadShown may change more than the clicked column,
    // and every check is written back from f.
    toggleLeadShown(f, column, 3);
    // Only the clicked column's check is set here from f.
    leadItems[size_t(column)]->setChecked(f[size_t(column)]);
    refreshPictures();
}

void StressReviewWindow::showLeadPreset(int mask)
{
    // Every lead's check is replaced by the preset's set, then the pictures are sized and redrawn.
    const LeadFlags f = leadsOfPreset(mask);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(f[c]);
    refreshPictures();
}

// --- Snapshot lists ---

void StressReviewWindow::selectSnapshot(int row)
{
    // m_syncing stops the currentRowChanged handlers from calling selectSnapshot again for these
    // two changes.
    m_syncing = true;
    rawSnapshotList->setCurrentRow(row);
    averagesSnapshotList->setCurrentRow(row);
    m_syncing = false;
    // Bits 0x20 and 0x40 of the snapshot's header word set the notch and low-pass buttons, and
    // high-pass always starts released. The pictures are redrawn even with no snapshot, which
    // leaves only the background.
    if (const StressSnapshot *s = selectedSnapshot()) {
        notchFilterButton->setChecked((s->headerWord & 0x20) != 0);
        lowPassButton->setChecked((s->headerWord & 0x40) != 0);
        highPassButton->setChecked(false);
    }
    redrawLeadPictures();
}

void StressReviewWindow::rawSnapshotChosen()
{
    // Ignored while selectSnapshot itself moves the rows.
    if (!m_syncing)
        selectSnapshot(rawSnapshotList->currentRow());
}

void StressReviewWindow::averagesSnapshotChosen()
{
    if (!m_syncing)
        selectSnapshot(averagesSnapshotList->currentRow());
}

void StressReviewWindow::rawSnapshotChecked(int row)
{
    // Rows outside the other list are ignored, and m_syncing stops the other list's itemChanged
    // from calling back into this one.
    if (m_syncing || row < 0 || row >= averagesSnapshotList->count())
        return;
    m_syncing = true;
    averagesSnapshotList->item(row)->setCheckState(rawSnapshotList->item(row)->checkState());
    m_syncing = false;
}

void StressReviewWindow::averagesSnapshotChecked(int row)
{
    if (m_syncing || row < 0 || row >= rawSnapshotList->count())
        return;
    m_syncing = true;
    rawSnapshotList->item(row)->setCheckState(averagesSnapshotList->item(row)->checkState());
    m_syncing = false;
}

// --- Track bars and filters ---

void StressReviewWindow::speedChanged()
{
    refreshPictures();
}

void StressReviewWindow::gainChanged()
{
    refreshPictures();
}

void StressReviewWindow::notchFilterToggled()
{
    // Released mains filter (or pressed high-pass) takes the low-pass with it.
    if (lowPassButton->isChecked() && !notchFilterButton->isChecked())
        lowPassButton->setChecked(false);
    redrawLeadPictures();
}

void StressReviewWindow::highPassToggled()
{
    // Pressing high-pass while low-pass is down releases low-pass.
    if (lowPassButton->isChecked() && highPassButton->isChecked())
        lowPassButton->setChecked(false);
    redrawLeadPictures();
}

void StressReviewWindow::lowPassToggled()
{
    // Low-pass drives the notch filter: pressing it presses the notch filter as well, and
    // releasing it releases the notch filter.
    notchFilterButton->setChecked(lowPassButton->isChecked());
    redrawLeadPictures();
}

// --- Opinion and leaving ---

void StressReviewWindow::saveOpinion()
{
    // The memo is written to the viewed ECG record's comment. The commit happens only after exec
    // succeeds, and any DbError leaves editing on.
    try {
        WriteScope w(m_host.database());
        QSqlQuery q = w.setSql(QStringLiteral("update ecg set comment=:acomment where code=:acode"));
        setParamString(q, QStringLiteral(":acomment"), FieldType::Memo, opinionEdit->toPlainText());
        setParamInteger(q, QStringLiteral(":acode"), FieldType::Integer, m_host.viewedEcgCode());
        w.exec(q);
        w.commit();
    } catch (const DbError &e) {
        // The opinion stays in the memo, unsaved; the page stays open.
        writeDebugLog(QStringLiteral("review opinion not saved: ") + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }
    // A successful save is remembered for answerGdtRequest and ends editing, which lets the page
    // change to the graphs.
    opinionEditing = false;
    opinionSaved = true;
    pages->setCurrentIndex(PageGraphs);
}

void StressReviewWindow::cancelOpinion()
{
    try {
        // Reloads the stored comment over the unsaved text. When no record is found, the memo is
        // emptied.
        QSqlQuery q =
            m_host.database().openSql(QStringLiteral("select comment from ecg where code=?"), {m_host.viewedEcgCode()});
        opinionEdit->setPlainText(q.isValid() ? memoText(q.value(0)) : QString());
    } catch (const DbError &e) {
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }
    // On a read error the edit stays open and the page is kept. Only a successful reload ends
    // editing.
    opinionEditing = false;
    pages->setCurrentIndex(PageGraphs);
}

void StressReviewWindow::exitWindow()
{
    done(QDialog::Accepted);
}

void StressReviewWindow::answerGdtRequest()
{
    // An answer is sent only in GDT mode, after an opinion was saved in this window, and when the
    // answer mode is not 3.
    if (m_host.gdtMode() && opinionSaved && m_host.gdtAnswerMode() != 3) {
        QDateTime when;
        try {
            QSqlQuery q = m_host.database().openSql(QStringLiteral("select ekgdate from ecg where code=?"),
                                                    {m_host.viewedEcgCode()});
            if (q.isValid())
                when = storedRecordingTime(q.value(0));
        } catch (const DbError &e) {
            writeDebugLog(QStringLiteral("review date not read: ") + e.message());
        }
        // Without a valid recording time, no block is appended at all.
        if (when.isValid()) {
            QList<GdtLine> block{{QStringLiteral("8402"), QStringLiteral("EKG00")},
                                 {QStringLiteral("6200"), when.date().toString(QStringLiteral("ddMMyyyy"))},
                                 {QStringLiteral("6201"), when.time().toString(QStringLiteral("hhmmss"))}};
            // The memo's lines: a last line break opens no further line.
            QStringList lines = opinionEdit->toPlainText().split(QLatin1Char('\n'));
            // For example, "a\nb\n" splits into "a", "b" and "", and dropping the empty last entry
            // leaves two lines. An empty memo gives no 6227 lines.
            if (lines.last().isEmpty())
                lines.removeLast();
            for (const QString &line : lines)
                block.append({QStringLiteral("6227"), line});
            m_host.appendGdtAnswerBlock(block);
        }
    }
}

void StressReviewWindow::print()
{
    // A set printAction takes the place of the window's own printReport.
    if (printAction)
        printAction(*this);
    else
        printReport();
}

void StressReviewWindow::exportStList()
{
    // A set saveStListAction takes the place of the window's own saveStList.
    if (saveStListAction)
        saveStListAction(*this);
    else
        saveStList();
}

} // namespace sirmon
