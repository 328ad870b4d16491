/*
 * Runs a private Firebird server for tests and drives it with command-line tools. On its first
 * call, start() builds a root folder with lock, tmp, data and intl subfolders, using /dev/shm when
 * it is writable, and copies the character-set modules into it. Each start then writes
 * firebird.conf for a loopback port, creates the security database if it is missing, launches the
 * server and polls until the port accepts connections. The port and root persist across stop() and
 * kill(), so a restart reuses them. createDatabase() and runIsql() reach the server through a
 * shell script and isql-fb, both authenticating with the shared Password.
 */
#include "tests/support/fbserver.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {
namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// True only when a TCP connect succeeds at once. The socket is closed either way, so each probe
// costs one short connection.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The folder of the engine's message file, whatever the multiarch triplet.
QString messageDir()
{
    // Returns the first /usr/lib subfolder holding firebird/3.0/firebird.msg, or an empty string
    // when none does.
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = QStringLiteral("/usr/lib/") + lib + QStringLiteral("/firebird/3.0");
        if (QFileInfo::exists(dir + QStringLiteral("/firebird.msg")))
            return dir;
    }
    return {};
}

// Quoting for a path inside an SQL string literal.
QString sqlText(const QString &s)
{
    // Doubles each single quote, so /tmp/it's becomes /tmp/it''s inside '...'.
    QString q = s;
    return q.replace(QLatin1Char('\''), QStringLiteral("''"));
}

} // namespace

FirebirdServer::FirebirdServer() = default;

FirebirdServer::~FirebirdServer()
{
    stop();
}

// The fixed path is tried before the multiarch ones, and the first executable wins. An empty
// result makes start() fail with an install hint.
QString FirebirdServer::serverBinary()
{
    QStringList candidates{QStringLiteral("/usr/sbin/firebird")};
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates << QStringLiteral("/usr/lib/") + lib + QStringLiteral("/firebird/3.0/bin/firebird");
    for (const QString &c : candidates)
        if (QFileInfo(c).isExecutable())
            return c;
    return {};
}

// Binds port 0, reads back the port the kernel gave, then closes. Another process may take that
// port before the server binds it, which start()'s retries absorb on a first start. Returns 0 when
// socket, bind or getsockname fails.
quint16 FirebirdServer::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

QString FirebirdServer::dataDir() const
{
    return root_ + QStringLiteral("/data");
}

QString FirebirdServer::connectionString(const QString &path) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(path);
}

bool FirebirdServer::prepareRoot()
{
    // In memory where the machine has such a folder: the server syncs every
    // commit to disk, which would make the tests wait on the disk alone.
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        tempRoot_ = std::make_unique<QTemporaryDir>(shm + QStringLiteral("/sirmon-fbserver-XXXXXX"));
    // Falls back to freshDir() when /dev/shm is missing, read-only or the temporary folder could
    // not be made.
    root_ = tempRoot_ && tempRoot_->isValid() ? tempRoot_->path() : freshDir(QStringLiteral("fbserver"));
    for (const char *sub : {"lock", "tmp", "data", "intl"})
        QDir(root_).mkpath(QLatin1String(sub));
    // The character sets' module is named relative to the root folder; a
    // copy, since the engine does not follow a linked folder there.
    const QString intl = messageDir() + QStringLiteral("/intl");
    for (const QString &f : QDir(intl).entryList(QDir::Files))
        if (!QFile::copy(intl + QLatin1Char('/') + f, root_ + QStringLiteral("/intl/") + f)) {
            error_ = QStringLiteral("cannot copy ") + intl + QLatin1Char('/') + f;
            return false;
        }
    return true;
}

bool FirebirdServer::start()
{
    if (running())
        return true;
    const QString binary = serverBinary();
    if (binary.isEmpty()) {
        error_ = QStringLiteral("the Firebird server binary is not installed (package firebird3.0-server)");
        return false;
    }
    // root_ is empty only before the first successful prepareRoot(); later starts reuse the folder
    // and its security database.
    const bool first = root_.isEmpty();
    if (first && !prepareRoot())
        return false;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root_);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root_ + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), root_ + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("FIREBIRD_MSG"), messageDir());
    const QString security = root_ + QStringLiteral("/security3.fdb");

    // Up to three launches, each on a port taken from freePort() whenever port_ is 0.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (port_ == 0)
            port_ = freePort();
        QFile conf(root_ + QStringLiteral("/firebird.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error_ = QStringLiteral("cannot write ") + conf.fileName();
            return false;
        }
        // Rewritten on every attempt because the port may have changed since the last one.
        conf.write(QStringLiteral("RemoteServicePort = %1\n"
                                  "RemoteBindAddress = 127.0.0.1\n"
                                  "SecurityDatabase = %2\n"
                                  "ServerMode = Super\n"
                                  "AuthServer = Srp\n"
                                  "UserManager = Srp\n"
                                  "WireCrypt = Enabled\n")
                       .arg(port_)
                       .arg(security)
                       .toUtf8());
        conf.close();

        // Created only once per root, by running isql-fb with this environment before any server
        // holds the file.
        if (!QFileInfo::exists(security)) {
            // The security database and its one user, made by the embedded
            // engine before the server owns the file.
            QProcess isql;
            isql.setProcessEnvironment(env);
            isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"),
                                                    QStringLiteral("-user"), QStringLiteral("SYSDBA")});
            isql.write(QStringLiteral("create database '%1';\n"
                                      "create user SYSDBA password '%2' using plugin Srp;\n"
                                      "commit;\n")
                           .arg(sqlText(security), QLatin1String(Password))
                           .toUtf8());
            isql.closeWriteChannel();
            isql.waitForFinished(60000);
            // A zero exit code alone is not enough: the file must also exist.
            if (isql.exitCode() != 0 || !QFileInfo::exists(security)) {
                error_ = QStringLiteral("cannot create the security database: ")
                         + QString::fromUtf8(isql.readAllStandardOutput() + isql.readAllStandardError());
                return false;
            }
        }

        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(env);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->setStandardOutputFile(root_ + QStringLiteral("/server.out"), QIODevice::Append);
        // The server never outlives the test process, however that ends.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_->start(binary, {});
        // Succeeds only if the process starts within 10 s and then accepts on the port within a
        // further 10 s.
        if (process_->waitForStarted(10000) && waitListening(10000))
            return true;
        process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
        error_ = QStringLiteral("the server did not listen on port %1").arg(port_);
        if (!first)
            return false;  // clients know this port; a restart must keep it
        // Clearing the port makes the next attempt ask freePort() for a new one.
        port_ = 0;
    }
    return false;
}

// Polls every 50 ms. Returns false as soon as the server process is no longer running, instead of
// waiting out the deadline.
bool FirebirdServer::waitListening(int ms) const
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (process_->state() != QProcess::Running)
            return false;
        if (accepts(port_))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool FirebirdServer::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

void FirebirdServer::stop()
{
    if (!process_)
        return;
    if (process_->state() == QProcess::Running) {
        // Asks the server to shut down first, and kills it only if it has not exited after 15 s.
        process_->terminate();
        if (!process_->waitForFinished(15000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

// Skips the polite shutdown. Because process_ is cleared but port_ and root_ are kept, a later
// start() brings the server back on the same port with the same data.
void FirebirdServer::kill()
{
    if (!process_)
        return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

QString FirebirdServer::createDatabase(const QString &fileName)
{
    // The database file goes in the root's data folder, addressed through this server's port.
    const QString connection = connectionString(dataDir() + QLatin1Char('/') + fileName);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_PASSWORD"), QLatin1String(Password));
    p.setProcessEnvironment(env);
    // The password reaches the script through FIREBIRD_PASSWORD. A failure is recorded as a
    // non-fatal test failure, together with the script's output, and returns an empty connection
    // string.
    p.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/tools/create-database.sh"), connection});
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "create-database.sh " << connection.toStdString() << " failed: "
                      << (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
        return {};
    }
    return connection;
}

QString FirebirdServer::runIsql(const QString &connection, const QString &script) const
{
    QProcess p;
    QStringList args{QStringLiteral("-q"), QStringLiteral("-b")};
    // With no connection, isql-fb starts without user or database, so the script must connect or
    // create one itself.
    if (!connection.isEmpty())
        args << QStringLiteral("-user") << QStringLiteral("SYSDBA") << QStringLiteral("-password")
             << QLatin1String(Password) << connection;
    p.start(QStringLiteral("isql-fb"), args);
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    // The FAILED prefix lets callers tell a failure from output; stdout comes before stderr, and
    // the text is trimmed.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("FAILED ") + out;
    return out;
}

} // namespace testenv
