// The offline viewer window: stored recordings, one or up to five on top of
// each other against the patient's earlier reference, or a recording just
// received from the recorder. Thin: loading is viewer/viewerloading.h, the
// drawing viewer/ui/reportpainter.h.
#pragma once
#include "viewer/recordingmodel.h"
#include "viewer/viewergdt.h"
#include "viewer/ui/reportpainter.h"
#include "viewer/ui/vcgpainter.h"
#include "viewer/ui/viewerreports.h"
#include "viewer/vcg.h"
#include "viewer/viewerloading.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMouseEvent;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;

namespace sirmon {

class Database;
class XlsWriter;
class ViewerHost;
class PaintBox;

// The viewer's painted surfaces; each keeps what its own drawing left
// behind (grid, opinion area, statement click regions).
enum class ViewerSurface { Report, Chest, Raw, Rhythm };
constexpr int ViewerSurfaceCount = 4;

class ViewerWindow : public QWidget
{
    Q_OBJECT
public:
    // Owned by `owner` (the main window), a window of its own, freed on close.
    explicit ViewerWindow(QWidget *owner, ViewerHost *host = nullptr, Database *db = nullptr);
    ~ViewerWindow() override;

    // The openers. Each shows what could not be loaded (messages 30, 32) and
    // returns the shown window, or nullptr when nothing was opened.
    static ViewerWindow *OpenStored(QWidget *owner, ViewerHost *host, Database &db, const ViewerPatient &patient,
                                    const QList<qint32> &codes);
    // A copy of the block is taken; the caller's buffer may change afterwards.
    static ViewerWindow *OpenJustReceived(QWidget *owner, ViewerHost *host, Database *db,
                                          std::span<const std::uint8_t> block, int kind,
                                          const ViewerPatient *patient);
    static ViewerWindow *OpenOlderFamily(QWidget *owner, ViewerHost *host, std::span<const std::uint8_t> block);
    // Never shown: the screening statistics parse recordings into slot 1 and read the fields.
    static ViewerWindow *CreateHidden(QWidget *owner);
    RecordingError ParseStatisticsRecording(std::span<const std::uint8_t> block, int kind, bool has12Leads);

    // Takes what a loading decided; pages, buttons and the picture follow.
    void ApplyLoad(const ViewerLoad &load);

    void Redraw();
    void ExitBtnClick();
    // The hidden test-file load; false (and nothing changed) for a file that is
    // too long, unreadable or refused by the parser.
    bool LoadTestFile(const QString &path);

    RecordingModel &model() { return *m_model; }
    const ReportOutput &output(ViewerSurface s = ViewerSurface::Report) const
    {
        return m_out[static_cast<int>(s)];
    }
    const QImage &reportImage() const { return m_offImg; }
    ReportView reportView() const;
    QTabWidget *pages() const { return m_pages; }
    QWidget *page(ViewerPage p) const { return m_pageWidgets[static_cast<int>(p)]; }
    bool pageVisible(ViewerPage p) const;
    ViewerPage currentPage() const;
    void setCurrentPage(ViewerPage p);

    // The reports. The savers return false (reason in lastReportError) on any
    // error; no new file then, and an existing one is left as it was.
    bool SaveReportJpeg(const QString &FileName);
    bool SaveRawStripJpeg(const QString &FileName);
    bool SaveRhythmJpeg(const QString &FileName);
    bool SavePdfReport(const QString &fileName);
    void PrintBtnClick();
    void SaveTxtBtnClick();
    // What the reports read of this window.
    ViewerReportSource reportSource() const;
    QString lastReportError;

    // Per-window state.
    qint32 FPatientCode = -1;
    QString FPatientName;
    QDateTime FBirthDate;
    QString FDoctor;
    QString FDiagnosis;
    QDateTime FRecordDate;
    std::array<qint32, RecordingSlots> FEcgCodes{};
    std::array<std::uint8_t, RecordingSlots> FPcFlags{};
    bool FIsReference = false;
    bool FHasReference = false;
    int FRecordCount = 0;
    bool FNotStored = false;
    bool FStoreAsReference = false;
    bool FUploadAfterStore = false;
    bool FOpinionEdited = false;
    bool FReady = false;
    int FPaperSpeed = 1;
    // Kept per window: a second viewer must not drop this one's pending answer.
    bool CommentChanged = false;
    int GdtAnswerDecision = 0;
    bool FQon = false;

    // The store button (also Enter and Ctrl+S while unstored): the recording
    // becomes a row of the viewer's patient, then the GDT answer, the
    // reference hand-over or notice, the list refresh, upload and power-off.
    void ReferenciaOKBtnClick();
    // The close query: false keeps the window open. Asks before an unstored
    // recording is dropped, writes the GDT answer owed and the report PDF.
    bool FormCloseQuery();
    // Cleared when the program ends with nobody to answer: an unstored
    // recording is then dropped without the question (and logged).
    bool AskBeforeDroppingUnstored = true;

    // Seams filled by the parts that own them.
    // In place of SavePdfReport for the close query's GDT report (tests).
    std::function<bool(const QString &fileName)> SavePdfReportHook;
    // The vectorcardiogram's timer, stopped when the window closes.
    QPointer<QTimer> VectorTimer;
    // The random part of an upload's file name (below 65,536).
    std::function<quint16()> UploadRandom;
    // The text and spreadsheet save's file name in place of its dialog (tests).
    std::function<QString()> SaveFileNameHook;
    // The spreadsheet writer of the parameter table (tests may break its commit).
    std::function<std::unique_ptr<XlsWriter>()> XlsWriterFactory;

    // The clock of the parameter text's "Dátum" line.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // The vectorcardiogram page ("3D"): the loops of slot 1's averaged beat.
    void ComputeVcg();                 // from slot 1's beat and stored bytes
    void DrawVcgPanels();              // both pictures
    void DrawVcg3dPicture();           // the planes and the rotatable loop
    void RotateXChange(int value);
    void rotateyChange(int value);
    void BtnDefault3dClick();
    void Btn_QonClick();
    void SlowDrawingBtnClick();
    // One step of the slow drawing; at the end of the loop the timer stops and
    // the video and print buttons are given back.
    void Timer1Timer();
    const VcgBeat &vcg() const { return FVcg; }
    const QImage &vcgScalarImage() const { return m_vcgAvgImg; }
    const QImage &vcg3dImage() const { return m_vcg3dImg; }
    bool vcgAnimating() const;

    // Counters tests read.
    int redrawCount = 0;
    int commentQueries = 0;
    int fillParametersCount = 0;

signals:
    void storePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void readSettings();
    void writeSettings();
    void FillParameters();
    void merogombClick();
    bool pictureMouse(QWidget *picture, QEvent *event);
    void statementClick(QMouseEvent *release);
    void openStatementHelp(int id);
    void editStatements(int list);
    void refreshViews();
    void pageChanged(int index);
    void applyPageRules();
    bool beginEditing();
    void endEditing();
    bool saveOpinion();
    void cancelEditing();
    void pressStore();
    int decideGdtAnswer(GdtAnswerTrigger trigger);
    void appendGdtResultBlock(const QDateTime &when);
    void handOverReference(const QByteArray &header);
    void savePdfReport(const QString &fileName);
    void paintBox(QPainter &p, QSize size, int which);
    void placeOpinionMemo(const OpinionArea &area);
    void fillQuestionnaire();
    bool handleKey(QKeyEvent *e);
    QString readComment(qint32 code);
    ViewerPage pageOfIndex(int index) const;
    int firstVisibleIndex() const;
    void buildVcgToolbar(QLayout *toolbar);
    void buildVcgPage(QWidget *page);
    void enterVcgPage();
    VcgScene vcgScene() const;
    void endVcgAnimation();
    bool vcgKey(QObject *watched, QKeyEvent *e);
    void printVcgPage();

    std::unique_ptr<RecordingModel> m_model;
    QPointer<QWidget> m_owner;
    ViewerHost *m_host = nullptr;
    Database *m_db = nullptr;
    std::array<ReportOutput, ViewerSurfaceCount> m_out;
    QImage m_offImg;
    QImage m_offImgOpinion;
    QString m_opinionText;
    PagePlan m_plan;
    bool m_hiddenMode = false;
    bool m_editing = false;
    bool m_switching = false;
    bool m_gdtBlockWritten = false;   // the result block of this window's decision
    int m_lastIndex = -1;
    QPoint m_mouseDownPos;   // FMouseDownPos

    QWidget *m_toolbar = nullptr;
    QTabWidget *m_pages = nullptr;
    QWidget *m_pageWidgets[ViewerPageCount] = {};
    PaintBox *m_reportBox = nullptr;
    PaintBox *m_chestBox = nullptr;
    PaintBox *m_rawBox = nullptr;
    PaintBox *m_rhythmBox = nullptr;
    PaintBox *m_opinionPicture = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QTableWidget *m_grid = nullptr;
    QPlainTextEdit *m_memo1 = nullptr;
    QListWidget *m_diagLB = nullptr;
    QPlainTextEdit *m_questionnaire = nullptr;
    QPlainTextEdit *m_opinionMemo = nullptr;
    QPushButton *m_okBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_editBtn = nullptr;
    VcgBeat FVcg;
    VcgAnimation m_vcgAnim;
    QImage m_vcgAvgImg;
    QImage m_vcg3dImg;

public:
    QToolButton *ExitBtn = nullptr;
    QToolButton *PrintBtn = nullptr;
    QToolButton *ViewTypeBtn = nullptr;
    QToolButton *SaveTxtBtn = nullptr;
    QToolButton *ZoomBtn = nullptr;
    QToolButton *RefBtn = nullptr;
    QToolButton *ReferenciaOKBtn = nullptr;
    QToolButton *merogomb = nullptr;
    QToolButton *elteritesbtn = nullptr;
    QToolButton *OpenBtn = nullptr;
    // The vectorcardiogram page's controls; the toolbar ones show on that page only.
    QSlider *rotatey = nullptr;
    QSlider *RotateX = nullptr;
    QToolButton *BtnDefault3d = nullptr;
    QToolButton *Btn_Qon = nullptr;
    QToolButton *SlowDrawingBtn = nullptr;
    QWidget *pb_3d_avg = nullptr;
    QWidget *pb_3d_3d = nullptr;
    QTimer *Timer1 = nullptr;
    QPlainTextEdit *opinionMemo() const { return m_opinionMemo; }
    QWidget *reportPicture() const;
    QWidget *opinionPicture() const;
    QPlainTextEdit *memo1() const { return m_memo1; }
    QTableWidget *grid() const { return m_grid; }
    QListWidget *diagLB() const { return m_diagLB; }
    QPushButton *ekgokbtn() const { return m_okBtn; }
    QPushButton *ekgcancelbtn() const { return m_cancelBtn; }
    QPushButton *ekgeditbtn() const { return m_editBtn; }
};

} // namespace sirmon
