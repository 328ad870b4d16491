/*
 * Runs PHP's built-in server as a child process and talks to its router only through files in a
 * temporary folder, whose path is passed in PEER_DIR. answer writes case.json and clears count and
 * log.jsonl; requests reads log.jsonl back, one JSON object per line. The constructor writes a
 * one-answer 404 case first, so a request made before a test's own answer still gets a reply.
 * started() tells whether the server ever accepted a connection.
 */
#include "tests/support/phppeer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace testenv {

QByteArray PhpRequest::postValue(const QString &key) const
{
    // Returns the first value under the key; it is empty when the key is absent, so a missing key
    // and an empty value look alike.
    for (const auto &p : post)
        if (p.first == key)
            return p.second;
    return {};
}

QStringList PhpRequest::postKeys() const
{
    QStringList out;
    for (const auto &p : post)
        out << p.first;
    return out;
}

PhpPeer::PhpPeer()
{
    answer({PhpAnswer{404, "no case"}});
    // A few tries: the port found free may be taken before PHP binds it.
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        {
            QTcpServer probe;
            // A failed probe uses up an attempt without starting php.
            if (!probe.listen(QHostAddress::LocalHost, 0))
                continue;
            // The probe is closed at the end of this block, which frees the port for php to bind.
            m_port = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PEER_DIR"), m_dir.path());
        m_php.setProcessEnvironment(env);
        m_php.setProcessChannelMode(QProcess::MergedChannels);
        m_php.start(QStringLiteral("php"),
                    {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                     QStringLiteral(SIRMON_SOURCE_DIR "/tests/support/php/router.php")});
        // If php does not start at all, construction ends right there with started() false, and no
        // further attempt is made.
        if (!m_php.waitForStarted(5000))
            return;
        const QDeadlineTimer until(5000);
        // Each round tries a 200 ms connect and then pauses 50 ms, for up to 5 s. A php that exits
        // ends the wait early, and the next attempt probes a new port.
        while (!until.hasExpired() && m_php.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200)) {
                m_started = true;
                break;
            }
            QThread::msleep(50);
        }
        if (!m_started) {
            // The process is killed and reaped so that the next attempt can start the same
            // QProcess again.
            m_php.kill();
            m_php.waitForFinished(2000);
        }
    }
}

PhpPeer::~PhpPeer()
{
    if (m_php.state() != QProcess::NotRunning) {
        m_php.kill();
        m_php.waitForFinished(5000);
    }
}

QString PhpPeer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void PhpPeer::answer(const QList<PhpAnswer> &answers)
{
    QJsonArray list;
    for (const PhpAnswer &a : answers)
        list.append(QJsonObject{{QStringLiteral("status"), a.status},
                                {QStringLiteral("body"), QString::fromLatin1(a.body.toBase64())},
                                {QStringLiteral("type"), QString::fromLatin1(a.type)}});
    QFile f(m_dir.filePath(QStringLiteral("case.json")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("answers"), list}}).toJson());
    // Clearing these means requests() lists only what came after this call.
    QFile::remove(m_dir.filePath(QStringLiteral("count")));
    QFile::remove(m_dir.filePath(QStringLiteral("log.jsonl")));
}

QList<PhpRequest> PhpPeer::requests() const
{
    QList<PhpRequest> out;
    QFile f(m_dir.filePath(QStringLiteral("log.jsonl")));
    // When no request has been logged yet, the list is empty.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // A line that is not a JSON object gives an empty object, so it still adds a request, with
        // empty fields.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        PhpRequest r;
        r.method = o.value(QStringLiteral("method")).toString();
        r.path = o.value(QStringLiteral("path")).toString();
        const QJsonObject h = o.value(QStringLiteral("headers")).toObject();
        for (auto it = h.begin(); it != h.end(); ++it)
            r.headers[it.key()] = it.value().toString();
        r.raw = QByteArray::fromBase64(o.value(QStringLiteral("raw")).toString().toLatin1());
        for (const QJsonValue &p : o.value(QStringLiteral("post")).toArray()) {
            const QJsonArray kv = p.toArray();
            // Pairs are two-element arrays, which keeps their order and any repeated keys; values
            // are base64 bytes.
            r.post.append({kv.at(0).toString(), QByteArray::fromBase64(kv.at(1).toString().toLatin1())});
        }
        for (const QJsonValue &v : o.value(QStringLiteral("files")).toArray()) {
            const QJsonObject fo = v.toObject();
            PhpFile pf;
            pf.field = fo.value(QStringLiteral("field")).toString();
            pf.name = fo.value(QStringLiteral("name")).toString();
            pf.type = fo.value(QStringLiteral("type")).toString();
            pf.size = fo.value(QStringLiteral("size")).toInteger();
            pf.error = fo.value(QStringLiteral("error")).toInt();
            pf.sha256 = fo.value(QStringLiteral("sha256")).toString().toLatin1();
            r.files << pf;
        }
        out << r;
    }
    return out;
}

} // namespace testenv
