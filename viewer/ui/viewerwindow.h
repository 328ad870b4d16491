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

    // The openers. Each shows what could not be loaded (messages TooManyRecordsMax5, EcgDataNotFound) and
    // returns the shown window, or nullptr when nothing was opened.
    static ViewerWindow *openStored(QWidget *owner, ViewerHost *host, Database &db, const ViewerPatient &patient,
                                    const QList<qint32> &codes);
    // A copy of the block is taken; the caller's buffer may change afterwards.
    static ViewerWindow *openJustReceived(QWidget *owner, ViewerHost *host, Database *db,
                                          std::span<const std::uint8_t> block, int kind,
                                          const ViewerPatient *patient);
    static ViewerWindow *openOlderFamily(QWidget *owner, ViewerHost *host, std::span<const std::uint8_t> block);
    // Never shown: the screening statistics parse recordings into slot 1 and read the fields.
    static ViewerWindow *createHidden(QWidget *owner);
    RecordingError parseStatisticsRecording(std::span<const std::uint8_t> block, int kind, bool has12Leads);

    // Takes what a loading decided; pages, buttons and the picture follow.
    void applyLoad(const ViewerLoad &load);

    void redraw();
    void closeViewer();
    // The hidden test-file load; false (and nothing changed) for a file that is
    // too long, unreadable or refused by the parser.
    bool loadTestFile(const QString &path);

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
    bool saveReportJpeg(const QString &fileName);
    bool saveRawStripJpeg(const QString &fileName);
    bool saveRhythmJpeg(const QString &fileName);
    // With `within` set, only in or beneath that folder.
    bool writePdfReportFile(const QString &fileName, const QString &within = QString());
    void print();
    void saveParameterTable();
    // What the reports read of this window.
    ViewerReportSource reportSource() const;
    QString lastReportError;

    // Per-window state.
    qint32 patientCode = -1;
    QString patientName;
    QDateTime birthDate;
    QString doctor;
    QString diagnosis;
    QDateTime recordDate;
    std::array<qint32, RecordingSlots> ecgCodes{};
    std::array<std::uint8_t, RecordingSlots> pcFlags{};
    bool isReference = false;
    bool hasReference = false;
    int recordCount = 0;
    bool notStored = false;
    bool storeAsReference = false;
    bool uploadAfterStore = false;
    bool opinionEdited = false;
    bool ready = false;
    int paperSpeed = 1;
    // Kept per window: a second viewer must not drop this one's pending answer.
    bool commentChanged = false;
    int gdtAnswerDecision = 0;
    bool qonOnly = false;

    // The store button (also Enter and Ctrl+S while unstored): the recording
    // becomes a row of the viewer's patient, then the GDT answer, the
    // reference hand-over or notice, the list refresh, upload and power-off.
    void storeRecording();
    // The close query: false keeps the window open. Asks before an unstored
    // recording is dropped, writes the GDT answer owed and the report PDF.
    bool mayClose();
    // Cleared when the program ends with nobody to answer: an unstored
    // recording is then dropped without the question (and logged).
    bool askBeforeDroppingUnstored = true;

    // Seams filled by the parts that own them.
    // In place of writePdfReportFile for the close query's GDT report (tests).
    std::function<bool(const QString &fileName)> savePdfReportHook;
    // The vectorcardiogram's timer, stopped when the window closes.
    QPointer<QTimer> vectorTimer;
    // The random part of an upload's file name (below 65,536).
    std::function<quint16()> uploadRandom;
    // The text and spreadsheet save's file name in place of its dialog (tests).
    std::function<QString()> saveFileNameHook;
    // The spreadsheet writer of the parameter table (tests may break its commit).
    std::function<std::unique_ptr<XlsWriter>()> xlsWriterFactory;

    // The clock of the parameter text's "Dátum" line.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // The vectorcardiogram page ("3D"): the loops of slot 1's averaged beat.
    void computeVcg();                 // from slot 1's beat and stored bytes
    void drawVcgPanels();              // both pictures
    void drawVcg3dPicture();           // the planes and the rotatable loop
    void rotateXChanged(int value);
    void rotateYChanged(int value);
    void resetVcgRotation();
    void qonToggled();
    void startSlowDrawing();
    // One step of the slow drawing; at the end of the loop the timer stops and
    // the video and print buttons are given back.
    void slowDrawingStep();
    const VcgBeat &vcg() const { return m_vcg; }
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
    void fillParameters();
    void checkMeasurements();
    bool pictureMouse(QWidget *picture, QEvent *event);
    void statementClick(QMouseEvent *release);
    void openStatementHelp(int id);
    void editStatements(int list);
    void refreshViews();
    void pageChanged(int index);
    void applyPageRules();
    // An unstored recording whose store button shows.
    bool storeIsDue() const;
    QString m_saveTableHint;   // null unless "Mentés" stands in for the store button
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
    QPoint m_mouseDownPos;   // where a click on a picture began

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
    QPlainTextEdit *m_parametersMemo = nullptr;
    QListWidget *m_statementList = nullptr;
    QPlainTextEdit *m_questionnaire = nullptr;
    QPlainTextEdit *m_opinionMemo = nullptr;
    QPushButton *m_okBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_editBtn = nullptr;
    VcgBeat m_vcg;
    VcgAnimation m_vcgAnim;
    QImage m_vcgAvgImg;
    QImage m_vcg3dImg;

public:
    QToolButton *exitButton = nullptr;
    QToolButton *printButton = nullptr;
    QToolButton *viewTypeButton = nullptr;
    QToolButton *saveTableButton = nullptr;
    QToolButton *zoomButton = nullptr;
    QToolButton *referenceButton = nullptr;
    QToolButton *storeButton = nullptr;
    QToolButton *measurementCheckButton = nullptr;
    QToolButton *paperSpeedButton = nullptr;
    QToolButton *openTestFileButton = nullptr;
    // The vectorcardiogram page's controls; the toolbar ones show on that page only.
    QSlider *rotateYSlider = nullptr;
    QSlider *rotateXSlider = nullptr;
    QToolButton *resetRotationButton = nullptr;
    QToolButton *qonButton = nullptr;
    QToolButton *slowDrawingButton = nullptr;
    QWidget *vcgPlanesView = nullptr;
    QWidget *vcg3dView = nullptr;
    QTimer *slowDrawingTimer = nullptr;
    QPlainTextEdit *opinionMemo() const { return m_opinionMemo; }
    QWidget *reportPicture() const;
    QWidget *opinionPicture() const;
    QPlainTextEdit *parametersMemo() const { return m_parametersMemo; }
    QTableWidget *grid() const { return m_grid; }
    QListWidget *statementList() const { return m_statementList; }
    QPushButton *saveOpinionButton() const { return m_okBtn; }
    QPushButton *cancelOpinionButton() const { return m_cancelBtn; }
    QPushButton *editOpinionButton() const { return m_editBtn; }
};

} // namespace sirmon
