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
class TECDataGrid;

class TViewErgoForm : public QDialog
{
    Q_OBJECT
public:
    enum Page { PageGraphs, PageRaw, PageAverages, PageStList, PageBpList, PageOpinion, PagePdf };

    explicit TViewErgoForm(StressReviewHost &host, QWidget *parent = nullptr);
    ~TViewErgoForm() override;

    StressReviewHost &host() { return m_host; }
    // The decoded test; filled by the opener before DecodeRecords.
    StressReview review;
    // Lists, grids, graphs and results panel from `review`; run once.
    void DecodeRecords();

    // Print and ST-list export; unset: the window's own reports below.
    std::function<void(TViewErgoForm &)> PrintAction;
    std::function<void(TViewErgoForm &)> SaveStListAction;

    // The reports (viewergoform_reports.cpp): every chosen document printed,
    // each its own job; the ST list saved as text or spreadsheet.
    void printReport();
    void saveStList();
    // The file name and spreadsheet writer of saveStList (tests answer here).
    StListSaveSeams stListSeams;

    // Layout and pictures.
    ReviewLayout layout;
    QImage pb_rawImage, pb_avgImage, st_imgImage, st_img_copyImage;
    void ComputeLayout();
    void RefreshPictures();
    void RefreshStTrend();
    // The snapshot selected in lb_time (nullptr: none).
    const StressSnapshot *selectedSnapshot() const;
    ReviewFilters pressedFilters() const;

    // Controls (names as the language file and the reports know them).
    QTabWidget *PageControl1 = nullptr;
    QChartView *TerhelesGraph = nullptr;
    QChartView *hr_terhgraph = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel2 = nullptr;   // the left graph panel
    PictureView *st_img = nullptr;
    PictureView *pb_raw = nullptr;
    PictureView *pb_avg = nullptr;
    PictureView *st_img_copy = nullptr;
    QListWidget *lb_time = nullptr;
    QListWidget *lb_time2 = nullptr;
    // Row 0 is the fixed title row; filled only through setGridCell/setGridTitles.
    TECDataGrid *stgrid = nullptr;
    TECDataGrid *bpgrid = nullptr;
    QPlainTextEdit *dbMemo1 = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QToolButton *PrintBtn = nullptr;
    QToolButton *Save2ExcelBtn = nullptr;
    QToolButton *btn_50Hz = nullptr;
    QToolButton *btn_35Hz = nullptr;
    QToolButton *btn_HighPass = nullptr;
    QLabel *SpeedLabel = nullptr;   // "Eltérítés"
    QSlider *SpeedSet = nullptr;
    QLabel *MultiLabel = nullptr;   // "Erősítés"
    QSlider *MultiSet = nullptr;
    QCheckBox *cb_elsolap = nullptr;
    QCheckBox *cb_masodiklap = nullptr;
    QCheckBox *cb_harmadiklap = nullptr;
    QToolButton *ExitBtn = nullptr;
    QMenu *Ch_popup = nullptr;
    std::array<QAction *, 12> leadItems{};   // by column
    QList<QAction *> presetItems;
    // Results panel.
    QLabel *e_program = nullptr, *l_startw = nullptr, *l_maxw = nullptr, *l_interval = nullptr, *l_incw = nullptr,
           *l_handincw = nullptr, *l_recW = nullptr, *l_recint = nullptr, *st_label = nullptr, *l_cont = nullptr,
           *l_elvartHR = nullptr, *l_tenymaxw = nullptr, *l_MET = nullptr, *l_maxhr = nullptr, *l_startrec = nullptr,
           *VisszaallasHrLabel = nullptr, *VisszaAllasTimeLabel = nullptr;
    // The printed result block's title; never shown, here for the language file.
    QLabel *EredmenyLabel = nullptr;

    bool FReady = false;
    bool FOpinionEditing = false;
    bool FOpinionSaved = false;

    // Handlers.
    void PageControl1Change();
    bool PageControl1Changing() const;
    void C11Click(int column);
    void All1Click(int mask);
    void lb_timeClick();
    void lb_time2Click();
    void lb_timeClickCheck(int row);
    void lb_time2ClickCheck(int row);
    void SpeedSetChange();
    void MultiSetChange();
    void btn_50HzClick();
    void btn_35HzClick();
    void btn_HighPassClick();
    void OkBtnClick();
    void CancelBtnClick();
    void RxSpeedButton1Click();
    // The opinion and the test's date into the GDT answer, when one is served.
    void answerGdtRequest();
    void PrintBtnClick();
    void Save2ExcelBtnClick();
    void Splitter1Moved();

    // The grids' only writers: the lead may swap in the data grid here.
    static void setGridCell(TECDataGrid *grid, int col, int row, const QString &text);
    static void setGridTitles(TECDataGrid *grid, const QStringList &titles, const QList<int> &widths);
    static void setGridRowCount(TECDataGrid *grid, int rows);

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
};

} // namespace sirmon
