// The main window's operations on a recorder: download of new recordings,
// the recording just made, power-off, streaming commands, status displays and
// the link-state and power-off message handlers. Window-free: the database,
// the link and the window effects are injected.
#pragma once
#include "core/database.h"
#include "recorder/linkopen.h"
#include "recorder/realtimekind.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

namespace sirmon {

// Time limits of a recording transfer, in milliseconds.
struct DownloadLimits {
    int bluetoothMs = 40000;
    int serialMs = 15000;
    int silenceMs = 5000;
    int afterGetMs = 200;
    int afterDirMs = 500;
    int finalPauseMs = 500;
};

// The main window as the device operations see it.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    virtual void setGdtTimer(bool running) {}
    // The hourglass while the program waits on the recorder.
    virtual void setBusyCursor(bool busy) {}
    virtual void setGrabDataEnabled(bool enabled) {}
    virtual qint32 selectedPatientCode() const { return 0; }
    virtual QString selectedPatientListText() const { return {}; }
    virtual QString selectedPatientHeader() const { return {}; }
    // The progress window: overall bar 0..total, current bar 0..100.
    virtual void progressShow(int total) {}
    virtual void progressOverall(int position) {}
    virtual void progressCurrent(int percent) {}
    virtual void progressClose() {}
    // The small progress window of the recording just made.
    virtual void smallProgressShow() {}
    virtual void smallProgressSet(int percent) {}
    virtual void smallProgressClose() {}
    // Reloads the patient list and selects the patient again (its click runs).
    virtual void reloadPatientList(qint32 patientCode) {}
    // Real-time, download and stress-test buttons disabled.
    virtual void disableDeviceButtons() {}
    // Selects the recording in the recording list and runs its double-click.
    virtual void openRecording(qint32 ecgCode) {}
    virtual void clearStatusText() {}
    virtual bool gdtMode() const { return false; }
    virtual void setGdtAnswerDue() {}
    // The parameter file the program runs with; empty when none.
    virtual QString paramFilePath() const { return {}; }
    // AppEvent::StartRealtime: the real-time start of the kind the request names.
    virtual void startRealtime(RealtimeKind kind) {}
    // AppEvent::LinkState: the stress window's second gauge turns red (when it exists).
    virtual void stressLinkLost() {}
    // Streaming windows: the real-time window's and the stress window's
    // reaction to a collection start.
    virtual void collectionStarted(bool realtime, bool exercise) {}
};

// A debug copy of recorder data: `name` in `folder` ("" = the private debug
// folder), folder 0700 and file 0600.
bool writeDebugDump(const QString &folder, const QString &name, const QByteArray &bytes);

class DeviceOperations {
public:
    static constexpr int recordingBufferSize = 65536;

    DeviceOperations(LinkOpener &opener, Database &dm, DeviceHost &host);

    void downloadRecordings();
    bool receiveRecording();
    int readDeviceDirectory();
    void powerOffDevice();
    void sendPowerOff();
    void switchOffRecorder();
    void startStreaming();
    void startExerciseStreaming();
    void stopStreaming();
    bool startDeviceCollection();
    bool blockOn() { return true; }
    bool blockOff() { return true; }
    QString getPatientHeader() const;
    QString sttusz2Text() const;
    void showRecorderIdentity();
    void wmLinkState();
    void wmAskPowerOff();
    void startRealtimeRequested(int fromRuvButton);

    std::array<std::uint8_t, recordingBufferSize> recordingBuffer{};
    std::int32_t recordingLength = 0;
    DownloadLimits Limits;
    // Where the debug dump of the recording just made goes ("" = the
    // private debug folder).
    QString debugDumpDir;

private:
    enum class Transfer { Complete, Failed };
    // Sends the GET and copies the announced recording into recordingBuffer.
    Transfer fetch(const QString &command, int limitMs, bool small);
    bool recordingValid(QDateTime *stamp) const;
    void transferFailed();
    // Stores the recording in recordingBuffer for the patient; -1, with
    // nothing stored, when the patient is no longer there.
    qint32 storeRecording(qint32 patient, const QDateTime &stamp);

    LinkOpener &m_opener;
    RecorderLink &m_link;
    Database &m_db;
    DeviceHost &m_host;
};

} // namespace sirmon
