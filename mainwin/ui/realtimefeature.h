// The real-time measurement as a feature of the main window: the "F2" button,
// the measurement's run in the real-time window, and the same window opened
// on a stored long or raw recording for review, printing or rendering.
#pragma once
#include "recorder/realtimekind.h"

#include <QObject>
#include <functional>
#include <memory>

namespace sirmon {

class MainWindow;
class RealtimeWindow;
class RawRecordingRenderer;
class RawStoreHost;
struct StoredRecordingRow;

class RealtimeFeature : public QObject
{
    Q_OBJECT
public:
    // Registers the real-time button with `form`.
    explicit RealtimeFeature(MainWindow &form);
    ~RealtimeFeature() override;

    // The real-time window while a measurement or a review runs; nullptr
    // otherwise. One at a time.
    RealtimeWindow *window() const { return m_window; }

    // The measurement of `kind`: the link made sure of, the older family's
    // user slots checked, the window run modally, and the analysed recording
    // the recorder sends afterwards opened in the viewer, not yet stored.
    void startMeasurement(RealtimeKind kind);
    // What the real-time button's click starts, for a run that asks for a
    // measurement as the user would; `startHook` stands in when set.
    void startAsItsButton();
    std::function<void()> startHook;
    // The recorder began a collection the window asked for.
    void collectionStarted();

    // Stored long or raw recording `code` opened for review; an unusable row
    // is refused with message EcgDataNotFound and its reason.
    void openStoredRecording(qint32 code, bool modal);
    // Stored raw recording `code` loaded into a short-lived window, its 16-s
    // page printed and the window closed. Refused while a measurement runs.
    void printRawRecording(qint32 code);
    // Stands in for the click on the loaded window's printSixteenSecondButton
    // (tests that look at the window as the print finds it).
    std::function<void(RealtimeWindow &)> printRawSeam;
    // The print's pauses (after showing, after printing, after closing).
    int printRawPausesMs[3] = {400, 1000, 500};
    // The viewer's renderer of linked raw recordings: the window's 16-s page.
    RawRecordingRenderer *rawRecordingRenderer();

private:
    // Stored recording `code`'s row when no real-time window is open and the
    // row is usable; false otherwise, `refusal` (with %1 for the code) logged
    // or the reason shown.
    bool freeToReview(qint32 code, const QString &refusal, StoredRecordingRow *row);

    MainWindow &m_form;
    RealtimeWindow *m_window = nullptr;
    // Made on first use; shared because their types stay incomplete here.
    std::shared_ptr<RawStoreHost> m_rendererStore;
    std::shared_ptr<RawRecordingRenderer> m_renderer;
};

} // namespace sirmon
