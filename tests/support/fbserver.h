// A real Firebird server for tests: Debian's server binary started as an ordinary
// child process on a free loopback port, with a root folder of its own (its
// firebird.conf, security database, lock and temporary files), so that nothing
// of the machine's own Firebird set-up is used or touched.
#pragma once
#include <QProcess>
#include <QString>
#include <memory>

class QTemporaryDir;

namespace testenv {

class FirebirdServer
{
public:
    // The password of the server's SYSDBA, the user the program logs in as.
    static constexpr const char *Password = "srvtest5";

    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    // Prepares the root folder and starts the server; false with `error()` set
    // when it does not listen within a few seconds.
    bool start();
    // Orderly stop (the server closes its attachments), or a kill as a crash
    // or a pulled cable would look to the clients.
    void stop();
    void kill();
    bool running() const;

    const QString &error() const { return error_; }
    quint16 port() const { return port_; }
    // A folder the server may create databases in.
    QString dataDir() const;
    // "127.0.0.1/<port>:<path>", the form the settings file's FBDB holds.
    QString connectionString(const QString &path) const;

    // Creates a database through the server with tools/create-database.sh;
    // returns the connection string, empty (and a test failure) when it fails.
    QString createDatabase(const QString &fileName);

    // Runs isql-fb over the server on `connection` (none: the script connects
    // or creates itself); returns isql's output
    // (empty on success), prefixed "FAILED" when isql-fb exits non-zero.
    QString runIsql(const QString &connection, const QString &script) const;

    // The server binary of the installed Debian package, empty when missing.
    static QString serverBinary();
    // A loopback port on which nothing listens at the moment of the call.
    static quint16 freePort();

private:
    bool prepareRoot();
    bool waitListening(int ms) const;

    std::unique_ptr<QTemporaryDir> tempRoot_;
    QString root_;
    quint16 port_ = 0;
    QString error_;
    std::unique_ptr<QProcess> process_;
};

} // namespace testenv
