// The review of one stored stress test: the time and heart-rate-over-load
// graphs with the results panel and the ST trend, a snapshot's raw ECG and
// averaged beats, the ST and blood-pressure lists, and the opinion that is
// saved to the row and, under a GDT request, answered when the window is
// left. The decoding and the pictures live window-free (StressReview and the
// drawing functions); the main window is reached through StressReviewHost.
#pragma once
#include "recorder/leadmenu.h"
#include "stress/stressdrawing.h"
#include "stress/stressreview.h"
#include "stress/stressreviewhost.h"
#include "stress/ui/stlistsave.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <array>
#include <functional>

class QAction;
class QAbstractSeries;
class QChartView;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSplitter;
class QTabWidget;
class QToolButton;
class QWidget;

namespace sirmon {

class PictureView;
class DataGrid;

class StressReviewWindow : public QDialog
{
    Q_OBJECT
public:
    enum Page { PageGraphs, PageRaw, PageAverages, PageStList, PageBpList, PageOpinion, PagePdf };

    explicit StressReviewWindow(StressReviewHost &host, QWidget *parent = nullptr);
    ~StressReviewWindow() override;

    StressReviewHost &host() { return m_host; }
    // The decoded test; filled by the opener before decodeRecords.
    StressReview review;
    // Lists, grids, graphs and results panel from `review`; run once.
    void decodeRecords();

    // Print and ST-list export; unset: the window's own reports below.
    std::function<void(StressReviewWindow &)> printAction;
    std::function<void(StressReviewWindow &)> saveStListAction;

    // The reports (stressreviewwindow_reports.cpp): every chosen document printed,
    // each its own job; the ST list saved as text or spreadsheet.
    void printReport();
    void saveStList();
    // The file name and spreadsheet writer of saveStList (tests answer here).
    StListSaveSeams stListSeams;

    // Layout and pictures.
    ReviewLayout layout;
    QImage rawImage, averagesImage, stTrendImage, stTrendCopyImage;
    void computeLayout();
    void refreshPictures();
    void refreshStTrend();
    // The snapshot selected in rawSnapshotList (nullptr: none).
    const StressSnapshot *selectedSnapshot() const;
    ReviewFilters pressedFilters() const;

    // Controls (names as the language file and the reports know them).
    QTabWidget *pages = nullptr;
    QChartView *loadGraph = nullptr;
    QChartView *hrLoadGraph = nullptr;
    QSplitter *graphSplitter = nullptr;
    QWidget *graphPanel = nullptr;   // the left graph panel
    PictureView *stTrendView = nullptr;
    PictureView *rawView = nullptr;
    PictureView *averagesView = nullptr;
    PictureView *stTrendCopyView = nullptr;
    QListWidget *rawSnapshotList = nullptr;
    QListWidget *averagesSnapshotList = nullptr;
    // Row 0 is the fixed title row; filled only through setGridCell/setGridTitles.
    DataGrid *stGrid = nullptr;
    DataGrid *bpGrid = nullptr;
    QPlainTextEdit *opinionEdit = nullptr;
    QPushButton *saveOpinionButton = nullptr;
    QPushButton *cancelOpinionButton = nullptr;
    QToolButton *printButton = nullptr;
    QToolButton *exportStListButton = nullptr;
    QToolButton *notchFilterButton = nullptr;
    QToolButton *lowPassButton = nullptr;
    QToolButton *highPassButton = nullptr;
    QLabel *speedLabel = nullptr;   // "Eltérítés"
    QSlider *speedSlider = nullptr;
    QLabel *gainLabel = nullptr;   // "Erősítés"
    QSlider *gainSlider = nullptr;
    QCheckBox *printTrendsCheck = nullptr;
    QCheckBox *printStCheck = nullptr;
    QCheckBox *printTablesCheck = nullptr;
    QToolButton *exitButton = nullptr;
    QMenu *leadMenu = nullptr;
    std::array<QAction *, 12> leadItems{};   // by column
    QList<QAction *> presetItems;
    // Results panel.
    QLabel *programLabel = nullptr, *startWLabel = nullptr, *maxWLabel = nullptr, *intervalLabel = nullptr, *incWLabel = nullptr,
           *handIncWLabel = nullptr, *recWLabel = nullptr, *recIntervalLabel = nullptr, *stPositionLabel = nullptr, *continuousLabel = nullptr,
           *expectedHrLabel = nullptr, *maxLoadLabel = nullptr, *metLabel = nullptr, *maxHrLabel = nullptr, *recoveryStartLabel = nullptr,
           *recoveryHrLabel = nullptr, *recoveryTimeLabel = nullptr;
    // The printed result block's title; never shown, here for the language file.
    QLabel *resultsTitleLabel = nullptr;

    bool ready = false;
    bool opinionEditing = false;
    bool opinionSaved = false;

    // Handlers.
    void pageChanged();
    bool pageMayChange() const;
    void toggleLead(int column);
    void showLeadPreset(int mask);
    void rawSnapshotChosen();
    void averagesSnapshotChosen();
    void rawSnapshotChecked(int row);
    void averagesSnapshotChecked(int row);
    void speedChanged();
    void gainChanged();
    void notchFilterToggled();
    void lowPassToggled();
    void highPassToggled();
    void saveOpinion();
    void cancelOpinion();
    void exitWindow();
    // The opinion and the test's date into the GDT answer, when one is served.
    void answerGdtRequest();
    void print();
    void exportStList();
    void graphSplitterMoved();

    // The grids' only writers: the lead may swap in the data grid here.
    static void setGridCell(DataGrid *grid, int col, int row, const QString &text);
    static void setGridTitles(DataGrid *grid, const QStringList &titles, const QList<int> &widths);
    static void setGridRowCount(DataGrid *grid, int rows);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildUi();
    void readSettings();
    void writeSettings();
    void fillGraphs();
    void fillResults();
    void fillGrids();
    void selectSnapshot(int row);
    void picturesResized();
    // The picture's size as its page holds it, laid out at the shown page's size.
    QSize pictureSizeOnPage(QWidget *view) const;
    // The lead pictures follow their controls; the layout follows the raw picture.
    void sizeLeadPictures();
    void redrawLeadPictures();
    LeadFlags leadChecks() const;

    StressReviewHost &m_host;
    int m_lastPage = PageGraphs;
    bool m_pageGuard = false;
    bool m_syncing = false;
    bool m_closed = false;
    // The results panel's caption beside each value, as the language file left it.
    QHash<const QLabel *, const QLabel *> m_captionOf;
    // The time graph's load and recovery lines, printed in their own colours;
    // every other line of it is a heart-rate or blood-pressure line.
    const QAbstractSeries *m_loadLine = nullptr;
    const QAbstractSeries *m_recoveryLine = nullptr;
};

} // namespace sirmon
