// The stress test as a feature of the main window: its menu entry and button,
// the run from the protocol editor through the stress window, and the review
// of a stored test. It reaches the window only through its host.
#pragma once
#include "stress/stressinterfaces.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QDialog;

namespace sirmon {

class ActionRegistry;
class DeviceOperations;
class LinkOpener;
class RecorderWindowEffects;
class StressReviewHost;
class StressReviewWindow;
class StressStoreHost;
class StressTestWindow;

// What the stress test needs of the window it lives in.
class StressFeatureHost
{
public:
    // True (and said to the user) while the recorder is busy with another
    // operation: the user's own start is refused then.
    virtual bool refuseWhileBusy() = 0;
    // The recorder: its opener, its operations and the window effects its
    // link has outside a test.
    virtual LinkOpener &linkOpener() = 0;
    virtual DeviceOperations &deviceOperations() = 0;
    virtual RecorderWindowEffects &recorderEffects() = 0;
    // The program's ergometer; told whether it answered; its port closed
    // after the test.
    virtual ErgometerDriver &ergometer() = 0;
    virtual void ergometerConnected(bool connected) = 0;
    virtual void closeErgometerPort() = 0;
    virtual QDateTime now() const = 0;
    // The patient shown: birth date (null when unset) and "name first name".
    virtual QDate patientBirthDate() const = 0;
    virtual QString patientTitle() const = 0;
    // Where a test is stored and what a review reads.
    virtual StressStoreHost &storeHost() = 0;
    virtual StressReviewHost &reviewHost() = 0;
    // The test window closed: the lists again, the measurement buttons by
    // the run's mode.
    virtual void stressTestEnded() = 0;

protected:
    ~StressFeatureHost() = default;
};

class StressFeature : public QObject
{
    Q_OBJECT
public:
    // Registers the menu entry, the button and the template windows.
    StressFeature(ActionRegistry &registry, StressFeatureHost &host, QObject *parent = nullptr);
    ~StressFeature() override;

    QAction *stressTestAction = nullptr;   // "Terheléses EKG"

    // "Terheléses EKG": the protocol editor, the ergometer, then the test.
    void startStressTest();
    // Opens the stored stress test `code` in the review window, modally
    // (seams.runModal runs it when set); a damaged record opens nothing.
    void openExerciseRecording(qint32 code);
    // The stress window while a test runs.
    StressTestWindow *testWindow() const { return m_testWindow; }
    // The recorder's news for the stress window: the link fell (second gauge
    // red), the ergometer is to reconnect, a collection started; the raw
    // dump closes with the program.
    void linkLost();
    void ergometerReconnect();
    void collectionStarted();
    void closeRawDump();

    StressSeams seams;
    struct ReviewSeams
    {
        // The review window before its modal run (its print and export actions).
        std::function<void(StressReviewWindow &)> prepare;
    } reviewSeams;

private:
    int runModal(QDialog &dialog);

    ActionRegistry &m_registry;
    StressFeatureHost &m_host;
    StressTestWindow *m_testWindow = nullptr;
};

} // namespace sirmon
