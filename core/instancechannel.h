// Single instance per user and window title: a lock file says an instance
// runs, a local socket beside it carries a second start's file request to it.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace sirmon {

// Id of a file request handed over by a second start.
constexpr quint32 InstanceRequestId = 9999;
// Largest payload accepted, its terminating zero included.
constexpr quint32 InstanceMaxPayload = 4096;

// Receives every accepted request: its id and its bytes (terminating zero
// included). One handler for the program; the command-line handling installs
// it. Until then requests are logged. Returns the previous handler.
using InstanceRequestHandler = std::function<void(quint32 id, const QByteArray &bytes)>;
InstanceRequestHandler setInstanceRequestHandler(InstanceRequestHandler handler);

// Called before the handler for an accepted request: restores, raises and
// activates the main window. Returns the previous one.
using InstanceActivateHandler = std::function<void()>;
InstanceActivateHandler setInstanceActivateHandler(InstanceActivateHandler handler);

// Encodes one frame: uint32 id, uint32 length, payload (little-endian numbers).
QByteArray encodeInstanceFrame(quint32 id, const QByteArray &payload);

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    // Only the first 99 characters of `windowTitle` name the instance.
    explicit InstanceChannel(const QString &windowTitle, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // $XDG_RUNTIME_DIR when it is set and is a folder, else a folder of our own
    // below the temporary folder that only this user may enter ("" when such a
    // folder cannot be had safely).
    static QString runtimeFolder();
    // Stem of the socket and lock names: a hash of the 99-character title.
    static QString instanceName(const QString &windowTitle);

    QString lockPath() const;
    QString socketPath() const;

    // Takes the lock without waiting. True: this process is the instance (also
    // when it held the lock already). Stale locks of dead processes are taken over.
    bool tryLock();
    bool isLocked() const;
    void unlock();

    // Starts accepting requests; needs the lock. False when the socket cannot
    // be set up (logged; the program runs on without the channel).
    bool listen();
    bool isListening() const;
    void stopListening();

    // A second start: connects to the running instance, retrying for up to
    // `retryMs` (it may not listen yet), and writes one frame. False when no
    // instance could be reached; the caller gives up silently then.
    bool send(quint32 id, const QByteArray &payload, int retryMs = 3000) const;

private:
    void onNewConnection();
    void readFrame(QLocalSocket *socket);

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace sirmon
