/*
 * Keeps one running instance per user and window title and lets a later start hand that instance a
 * request. The constructor derives a fixed-length name and a private folder. tryLock decides which
 * process is the instance, and only the lock holder may listen, first removing any socket file
 * left at the path. Each accepted connection must come from the same user and deliver exactly one
 * frame within kFrameTimeoutMs; readFrame checks the frame, releases the socket and then calls the
 * activate handler and the request handler. A second start calls send instead, which writes one
 * frame built by encodeInstanceFrame.
 */
#include "core/instancechannel.h"
#include "core/debuglog.h"
#include "core/pumpwait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sirmon {

namespace {

// Two little-endian uint32 fields: the id, then the payload length.
constexpr int kHeaderSize = 8;
// A peer that stops mid-frame is dropped after this long.
constexpr int kFrameTimeoutMs = 5000;

// Function-local statics are built on first use, so the setters can run at any point of start-up;
// an empty function means no handler is installed.
InstanceRequestHandler &requestHandler()
{
    static InstanceRequestHandler h;
    return h;
}

InstanceActivateHandler &activateHandler()
{
    static InstanceActivateHandler h;
    return h;
}

// Every signal is disconnected first, so the disconnected signal raised by abort cannot re-enter
// the connection lambdas; deletion is deferred because this can run inside one of the socket's own
// signals.
void drop(QLocalSocket *socket, const QString &why)
{
    writeDebugLog(QStringLiteral("instance channel: request dropped: ") + why);
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

// Only a process of our own user may hand requests over.
bool peerIsSameUser(QLocalSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel's SO_PEERCRED record of the connecting process; a failed or short read counts as
    // a stranger.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

// A folder of our own: created 0700, and refused when it is a link, belongs to
// someone else or lets others in.
bool ownPrivateFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is accepted here, and whatever already sits at the path is then judged by lstat.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    // lstat does not follow links, so a symbolic link fails the S_ISDIR test even when it points
    // at a folder.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Group or other permission bits on a folder we own are stripped rather than refused.
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

InstanceRequestHandler setInstanceRequestHandler(InstanceRequestHandler handler)
{
    // Moving the stored handler out before assigning hands the old one to the caller; with no
    // previous handler the returned function is empty.
    InstanceRequestHandler old = std::move(requestHandler());
    requestHandler() = std::move(handler);
    return old;
}

InstanceActivateHandler setInstanceActivateHandler(InstanceActivateHandler handler)
{
    InstanceActivateHandler old = std::move(activateHandler());
    activateHandler() = std::move(handler);
    return old;
}

QByteArray encodeInstanceFrame(quint32 id, const QByteArray &payload)
{
    // Example: a 6-byte payload gives a 14-byte frame, with bytes 4 to 7 holding 6, least
    // significant byte first.
    QByteArray frame(kHeaderSize, '\0');
    qToLittleEndian<quint32>(id, frame.data());
    qToLittleEndian<quint32>(quint32(payload.size()), frame.data() + 4);
    return frame + payload;
}

InstanceChannel::InstanceChannel(const QString &windowTitle, QObject *parent)
    : QObject(parent), m_name(instanceName(windowTitle)), m_folder(runtimeFolder())
{
}

InstanceChannel::~InstanceChannel()
{
    // Listening stops while the lock is still held, so this socket is gone before another start
    // can take the lock and open its own at the same path.
    stopListening();
    unlock();
}

QString InstanceChannel::runtimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return QDir::cleanPath(xdg);
    const QString own = QDir::tempPath() + QStringLiteral("/sirmon-") + QString::number(::getuid());
    if (ownPrivateFolder(own))
        return own;
    // The shared temporary folder is no place of ours (another user holds the
    // name): the user's own data folder, which nobody else can reach.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString inData = QDir::cleanPath(data) + QStringLiteral("/sirmon-instance");
    // mkpath makes only the parent chain; the last folder goes through ownPrivateFolder, so it is
    // created 0700 and checked.
    if (QDir().mkpath(QFileInfo(inData).path()) && ownPrivateFolder(inData))
        return inData;
    // With an empty folder, lockPath and socketPath return "", tryLock reports true without a
    // lock, listen fails for lack of one and send returns false.
    return QString();
}

QString InstanceChannel::instanceName(const QString &windowTitle)
{
    // 24 hex digits of the SHA-256 make the name 31 characters, whatever the title's length.
    const QByteArray hash =
        QCryptographicHash::hash(windowTitle.left(99).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("sirmon-") + QString::fromLatin1(hash.left(24));
}

QString InstanceChannel::lockPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString InstanceChannel::socketPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QLatin1Char('/') + m_name + QStringLiteral(".sock");
}

bool InstanceChannel::tryLock()
{
    if (isLocked())
        return true;
    if (m_folder.isEmpty()) {
        // Nowhere safe to keep the lock: better two instances than none.
        writeDebugLog(QStringLiteral("instance channel: no private runtime folder"));
        return true;
    }
    // The lock object is made once and reused after unlock.
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(lockPath());
        // Held for the whole run: its age must never make it look stale.
        m_lock->setStaleLockTime(0);
    }
    // A zero timeout returns at once when another process holds the lock.
    return m_lock->tryLock(0);
}

bool InstanceChannel::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

void InstanceChannel::unlock()
{
    if (m_lock)
        m_lock->unlock();
}

bool InstanceChannel::listen()
{
    if (m_server)
        return true;
    if (!isLocked())
        return false;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(socketPath());
    // On failure m_server stays null, so a later call can try again.
    if (!server->listen(socketPath())) {
        writeDebugLog(QStringLiteral("instance channel: cannot listen: ") + server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    m_server = server;
    return true;
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void InstanceChannel::stopListening()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void InstanceChannel::onNewConnection()
{
    // Drains every pending connection; each timer is a child of its socket, so it is deleted along
    // with it.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            drop(socket, QStringLiteral("peer of another user"));
            continue;
        }
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { drop(socket, QStringLiteral("timed out")); });
        timer->start(kFrameTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrame(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrame(socket);   // whatever arrived with the hang-up
            if (socket->property("done").toBool())
                return;
            drop(socket, QStringLiteral("incomplete frame"));
        });
        // Bytes that arrived before the connections were made are read now.
        readFrame(socket);
    }
}

void InstanceChannel::readFrame(QLocalSocket *socket)
{
    if (socket->property("done").toBool())
        return;
    if (socket->bytesAvailable() < kHeaderSize)
        return;
    char header[kHeaderSize];
    // Peeking leaves the header in the buffer, so a partial frame is parsed again, whole, on the
    // next readyRead.
    socket->peek(header, kHeaderSize);
    const quint32 id = qFromLittleEndian<quint32>(header);
    const quint32 length = qFromLittleEndian<quint32>(header + 4);
    // Id and length are judged from the header alone, so a bad frame is dropped without waiting
    // for its payload.
    if (id != InstanceRequestId) {
        drop(socket, QStringLiteral("id %1").arg(id));
        return;
    }
    if (length == 0 || length > InstanceMaxPayload) {
        drop(socket, QStringLiteral("length %1").arg(length));
        return;
    }
    if (socket->bytesAvailable() < kHeaderSize + qint64(length))
        return;
    socket->read(kHeaderSize);
    const QByteArray payload = socket->read(length);
    // Exactly one frame per connection: any trailing byte drops the whole request.
    if (socket->bytesAvailable() > 0) {
        drop(socket, QStringLiteral("bytes after the frame"));
        return;
    }
    if (payload.back() != '\0') {
        drop(socket, QStringLiteral("no terminating zero"));
        return;
    }
    // Marking done before teardown makes the disconnected lambda, and any later call here, return
    // at once.
    socket->setProperty("done", true);
    socket->disconnect();
    socket->disconnectFromServer();
    socket->deleteLater();

    writeDebugLog(QStringLiteral("instance channel: request ") + QString::fromUtf8(payload.left(length - 1)));
    // Handlers run only after the socket is released, activate first; the request handler gets the
    // payload with its terminating zero.
    if (activateHandler())
        activateHandler()();
    if (requestHandler())
        requestHandler()(id, payload);
}

bool InstanceChannel::send(quint32 id, const QByteArray &payload, int retryMs) const
{
    if (m_folder.isEmpty())
        return false;
    const QByteArray frame = encodeInstanceFrame(id, payload);
    // Each attempt uses a fresh socket and returns false on any failed wait; the frame is encoded
    // once, outside the attempts.
    const bool sent = pumpUntil(
        [&] {
            QLocalSocket socket;
            socket.connectToServer(socketPath());
            if (!socket.waitForConnected(250))
                return false;
            socket.write(frame);
            // Writing is waited out in 1000 ms steps until the buffer is empty, so the whole frame
            // leaves before the socket is destroyed at the end of the attempt.
            while (socket.bytesToWrite() > 0)
                if (!socket.waitForBytesWritten(1000))
                    return false;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
            return true;
        },
        retryMs);
    return sent;
}

} // namespace sirmon
