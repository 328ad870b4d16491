// The main window's operations on a recorder of the older family: its
// reference written back, the recorder erased, its user selected, its
// analysis started, its memory read, and the program-file and data-file
// uploads. Window-free: the database, the link, dialogs (the dialog layer)
// and the window's parts are injected.
#pragma once
#include "core/database.h"
#include "core/messageid.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"
#include "viewer/legacylink.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sirmon {

// The main window as the older family's operations see it.
class LegacyHost {
public:
    virtual ~LegacyHost() = default;
    virtual qint32 selectedPatientCode() const { return 0; }
    virtual QList<qint32> selectedRecordingCodes() const { return {}; }
    // The selected patient's header as 64 hex digits.
    virtual QString patientHeader() const { return {}; }
    virtual bool connectDevice() { return false; }
    virtual void powerOffDevice() {}
    // Link check of the "Teszt" item.
    virtual void testConnection() {}
    // Panel 0 of the status bar.
    virtual void setStatusText(const QString &text) {}
    virtual void smallProgressShow(const QString &caption) {}
    virtual void smallProgressSet(int percent) {}
    virtual void smallProgressClose() {}
    virtual bool realtimeButtonEnabled() const { return false; }
    virtual void pressTypeSwitch() {}
    virtual void startRealtime() {}
    // The 8192 bytes read from the recorder in a new offline viewer.
    virtual void openOlderFamilyViewer(const QByteArray &bytes) {}
    // The open dialog: "" when cancelled.
    virtual QString chooseProgramFile() { return {}; }
    virtual QString chooseDataFile() { return {}; }
    // The "Debug" box and the debug memo.
    virtual bool debugChecked() const { return false; }
    virtual void debugLine(const QString &text) {}
};

class LegacyOperations {
public:
    LegacyOperations(RecorderLink &link, LinkOpener &opener, Database &dm, LegacyHost &host);

    bool setLegacyMode(int user);
    // 8192 bytes to the recorder's reference area.
    bool uploadReference(const QByteArray &reference);
    // The selected recording as the recorder's reference; false when nothing
    // was written (nothing selected: silently).
    bool writeBackReference();

    void loadRecordingAsReference();
    void writeReferenceBack() { writeBackReference(); }
    void swapOldReferenceBack();
    void eraseRecorder();
    void acceptReference();
    void startAnalysis();
    void readRecorderMemory();
    void sendProgramFile();
    void sendProgramAndAnalyse();
    void uploadDataFile();
    // The recorder-type button after a click; true: keep it down.
    bool typeSwitchClicked(bool down);

    // Where the debug copy of the memory read goes ("" = the private debug folder).
    QString debugDumpDir;
    // Largest program file: its last block must still have a 16-bit address.
    static constexpr qint64 maxProgramFile = 0x10000 - LegacyProgramAddress;
    static constexpr int dataFileChunk = 2048;

private:
    enum class RefCheck { Ok, NotReference };
    // The recording `code` when it is a reference of at least 8192 bytes.
    RefCheck readReference(qint32 code, QByteArray *reference);
    bool bothUsersEmpty() const;
    // The users as the recorder reports them in this connection.
    bool readUsers();
    // Command 230 on the reference just written: 0 confirmed, -1 unanswered,
    // otherwise the message of the recorder's verdict.
    std::optional<MessageId> verifyReference(const QByteArray &reference);
    bool writeBlocks(quint32 address, const QByteArray &bytes, const std::function<void(int)> &progress,
                     bool log);
    bool sendDataFile(const QByteArray &file);

    RecorderLink &m_link;
    LinkOpener &m_opener;
    Database &m_database;
    LegacyHost &m_host;
};

// The viewer's reference hand-over on the recorder link.
class RecorderLegacyLink : public LegacyLink {
public:
    explicit RecorderLegacyLink(RecorderLink &link) : m_link(link) {}
    bool sendCommandWait(int totalMs, int tryMs, quint8 cmd, const QByteArray &data) override
    {
        return m_link.sendLegacyCommandWait(totalMs, tryMs, cmd, data);
    }
    LegacyUserState legacyUserState() const override { return m_link.LegacyUserState; }

private:
    RecorderLink &m_link;
};

} // namespace sirmon
