// The real-time window: live twelve-lead ECG from the recorder, lead, speed,
// gain and filter choice, recorder-side collections and their analysis. The
// signal path and the picture are window-free; this class wires them to the
// buttons, timers and the recorder link's posted messages.
#pragma once
#include "core/ui/jpegwriter.h"
#include "recorder/rawstorehost.h"
#include "recorder/dumpreplay.h"
#include "recorder/realtimedevice.h"
#include "recorder/realtimedisplay.h"
#include "recorder/reviewscroll.h"
#include "recorder/screensaverinhibitor.h"
#include "recorder/signalpath.h"
#include "recorder/soundoutput.h"
#include "recorder/storedrecording.h"
#include "recorder/ui/realtimepages.h"
#include "recorder/ui/reviewscrollbar.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QPrinter;
class QProgressBar;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;

namespace sirmon {

class RecorderLink;

class RealtimeWindow : public QDialog, public SignalPathHost
{
    Q_OBJECT
public:
    struct Deps
    {
        RecorderLink *link = nullptr;          // default: the program's link
        SignalPath *path = nullptr;            // default: the module's rings
        RealtimeDevice *device = nullptr;      // required
        SoundOutput *sound = nullptr;          // default: silent
        ScreenSaverInhibitor *inhibitor = nullptr; // default: none
        RawStoreHost *store = nullptr;         // default: nothing can be stored
    };
    // Win32 colours of the gauge bar.
    static constexpr int gaugeYellow = 0x00FFFF, gaugeBlue = 0xFF0000, gaugeBlack = 0;
    // The recorder stopped streaming at the user's request (posted event).
    static const int stopConfirmedEvent;

    explicit RealtimeWindow(const Deps &deps, QWidget *parent = nullptr);
    ~RealtimeWindow() override;

    // The recorder link's window effects, posted to this window.
    void postRecorderEvent(QEvent::Type message);
    void postStopConfirmed();

    // Signal path, delegated.
    bool processInputBlock();
    void normalizeRecording();
    QString reprocessRecording();
    QString loadFilterFiles();

    void prepareDisplay();
    void drawSweepStep();
    void drawScaleInfo();
    void startRecorderAnalysis(bool withRaw);
    // The window's part of the device's collection start: gauge timer on,
    // run buttons off, message Collecting16s.
    void deviceCollectionStarted();

    // Storing (buttons "Nyers EKG görbe tárolása", "16s szakasz tárolása",
    // "Vélemény szerkesztése"). The raw save acts only while its button shows
    // and returns whether the recording is stored now.
    bool saveRawRecording();
    void saveSixteenSecondSection();
    void editRecordingComment();
    // The link fell during a run or a collection: the window stops as Stop
    // does, without a word to the recorder, and keeps what arrived.
    void linkLost();
    // Review of a stored recording: `row` (checked by the caller) goes into
    // the rings and the window is set up for browsing it, or, `forPrint`, for
    // printing its 16-s page. A refused row changes nothing.
    StoredLoad openStoredRecording(const StoredRecordingRow &row, bool forPrint);
    // The stored view at the review position: paper, scale texts, window.
    void refreshStoredView();
    int drawStoredWindow();
    std::vector<int> drawStoredSingleLead();
    // Filters changed in review: rebuild, normalise, redraw.
    void refilterStored();
    // The scroll bar's range, thumb and end label for the recording.
    void updateReviewScroll();
    const ReviewScroll &reviewScroll() const { return m_scroll; }
    bool storedView() const { return m_storedView; }
    // Replay ("R" or a click on startTimeLabel) and its 100 ms tick.
    void replayToggle();
    void replayTick();
    void replayStopAtStart();
    QTimer *replayTimer = nullptr;
    // Debug replay of a dump file (Ctrl+Alt right click on Start; the same on
    // Stop ends it): the run starts as Start starts it, without the recorder,
    // and `dumpReplayTimer` feeds the file's frames.
    void startDumpReplay(const QString &path);
    void stopDumpReplay();
    void dumpReplayTick();
    QTimer *dumpReplayTimer = nullptr;
    // The dump file's choice; unset: a file dialog.
    std::function<QString(const QString &start)> dumpFileSeam;
    // Printing and the reports of the recording in review, from the review
    // position ("Nyers EKG görbe nyomtatása " and key "P", the 16-s page,
    // "PDF lelet generálása"). Printers come from PrinterProvider.
    void printRecording();
    void printSixteenSecondPage();
    // The 16-s page on `painter` with the paper's corner at (x0, top).
    void renderReportBitmap(QPainter &painter, int x0, int top, bool thickAndLogo, bool withHeader);
    // The 16-s page with header, thick pen and logo as a 24-bit JPEG at the
    // image's quality; false when it could not be encoded.
    bool renderJpeg(JpegImage &image);
    // The PDF report's picture: the 16-s page with thick pen and logo, without
    // header, as a JPEG at quality 70.
    bool renderPdfPicture(JpegImage &image);
    // The one-page PDF report into `fileName`, written whole or not at all;
    // an error is shown and gives false.
    bool createPdfReport(const QString &fileName);
    bool saveReportToPdf();
    // What the pages show: the recording from the review position and the patient.
    RealtimePageData pageData(bool withComment = false);
    // The save dialog of the PDF report: the folder and proposed file in,
    // the chosen file out (empty: cancelled). Unset: a file dialog.
    std::function<QString(const QString &folder, const QString &proposed)> saveDialogSeam;
    // Glyph of the comment button: 1 when the stored row has a comment.
    int commentGlyph() const { return m_commentGlyph; }

    // An older-family recorder ended the analysis this window waits for:
    // closes with OK after `closeMs` on success (0), else reports `result`
    // and offers the review buttons. True when the window was waiting.
    bool legacyAnalysisEnded(int result, int closeMs = 400);

    // Timer period of the two gauges (500 ms; tests shorten it).
    void setGaugeInterval(int ms);
    // How long the recorder may go quiet in the middle of its collection
    // before the window ends the collection itself (tests shorten it).
    void setCollectionSilenceLimit(int ms) { m_collectionSilenceMs = ms; }
    int modalResult() const { return m_modalResult; }
    int gaugeColor() const { return m_gaugeColor; }
    bool gaugeTextShown() const { return m_gaugeText; }
    QString statusText() const;
    RealtimeDisplay &display() { return m_display; }
    const QImage &picture() const { return m_picture; }
    SignalPath &signalPath() { return *m_path; }
    std::array<bool, 12> visibleLeads() const;

    // Controls; each keeps the object name the language file knows it by.
    QToolButton *startButton, *stopButton, *collectionButton, *rawCollectionButton, *jokerCollectionButton;
    QToolButton *blockButton, *notchFilterButton, *lowPassFilterButton, *highPassFilterButton, *beepButton;
    QToolButton *printButton, *printSixteenSecondButton, *saveRawButton, *saveSectionButton, *commentButton;
    QToolButton *pdfReportButton;
    QToolButton *collectionLengthButton, *exitButton;
    QSlider *speedSlider, *gainSlider;
    ReviewScrollBar *reviewScrollBar;
    QLabel *startTimeLabel, *endTimeLabel, *filterNoticeLabel, *statusLabel;
    QProgressBar *gauge;
    QWidget *pictureBox;
    QMenu *leadMenu;
    // Menu items in column order I, II, III, aVR, aVL, aVF, V1..V6.
    std::array<QAction *, 12> leadItems{};
    QList<QAction *> presetItems;
    QTimer *collectionTimer, *analysisTimer;

    // Window fields other parts read.
    bool recordingSaved = true;
    bool reviewMode = false;
    bool deviceCollection = false;
    int recordingKind = 0;
    int storedCode = -1;
    int reviewPosition = 1;
    int patientCode = -1;
    bool uploadToServer = false;
    QDateTime recordingDate;

public slots:
    void done(int r) override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    // SignalPathHost
    void startDeviceAnalysis() override { startRecorderAnalysis(true); }
    void collectionFull() override;
    void revealPrintButtons() override;
    void progress(int processedCount) override;
    void beatTone() override;

    void buildUi();
    void readSettings();
    void writeSettings();
    void copyRunSettings();
    void startRun();
    void watchLink();
    void setCommentGlyph(int glyph);
    bool filterNoticeShown() const;
    void stopRun();
    void startWindowCollection(QToolButton *pressed);
    void startCollection();
    void blockRecorderBriefly();
    void leaveWindow();
    void filterToggled();
    void leadToggled(QAction *item);
    void presetChosen(int mask);
    void leadsChanged();
    void cycleCollectionLength();
    void collectionTick();
    void analysisTick();
    void takeEcgData();
    void beginAnalysisWait();
    void stopConfirmed();
    void drainInput();
    void finishInput();
    void showPrintButtons(bool enabled);
    void enterReviewMode(int kind);
    void showReviewScroll();
    void endRecordedRun();
    // The recording on show can be browsed: review mode with the rings in
    // order (a live run's only once the recorder confirmed its stop).
    bool browsing() const { return reviewMode && m_path->recordingNormalized(); }
    void endAnalysisRun();
    // The run ends here: what arrived is kept and, when long enough, offered.
    void endRunWithWhatArrived();
    void endStalledCollection();
    // The question before unsaved data is left; true: leave.
    bool confirmLeave();
    void setGauge(int max, int color, bool text);
    void updateInhibitor();
    bool busy() const;

    RecorderLink &m_link;
    SignalPath *m_path;
    RealtimeDevice &m_device;
    SoundOutput *m_sound;
    ScreenSaverInhibitor *m_inhibitor;
    RawStoreHost *m_store;
    QTimer *m_linkWatch = nullptr;
    int m_commentGlyph = 0;
    SilentSoundOutput m_silent;
    RealtimeDisplay m_display;
    QImage m_picture;
    int m_modalResult = 0;
    int m_gaugeColor = gaugeYellow;
    bool m_gaugeText = true;
    bool m_ecgPosted = false;
    bool m_closing = false;
    bool m_leaveConfirmed = false;
    // Escape and Enter act when released, and only when pressed here too: a
    // press that closed a pop-up menu is not the window's.
    int m_armedKey = 0;
    int m_collectionSilenceMs = 5000;
    int m_lengthTag = 0;
    int m_gaugeMs = 500;
    bool m_storedView = false;
    DumpReplay m_replay;
    void resetForRun();
    ReviewScroll m_scroll;
    // Printing and reports.
    QString recordingDateText();
    QImage reportBitmap(bool thickAndLogo, bool withHeader);
    // The PDF report's file; the reason when it failed, else empty.
    QString writePdfReport(const QString &fileName);
};

} // namespace sirmon
