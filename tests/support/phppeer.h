// The measurement server of the sharing tests: PHP's own web server on a free
// loopback port with the router of tests/support/php, so multipart and form
// posts are read by a real parser. Answers come from a case file in order.
#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

struct PhpAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray type = "text/html; charset=windows-1250";
};

struct PhpFile
{
    QString field, name, type;
    qint64 size = 0;
    int error = 0;
    QByteArray sha256;   // hex, lower case
};

struct PhpRequest
{
    QString method, path;
    QMap<QString, QString> headers;            // names in lower case
    QByteArray raw;                            // the body as sent (empty for multipart)
    QList<QPair<QString, QByteArray>> post;    // $_POST in its order, values as bytes
    QList<PhpFile> files;
    QByteArray postValue(const QString &key) const;
    QStringList postKeys() const;
};

class PhpPeer
{
public:
    PhpPeer();
    ~PhpPeer();
    bool started() const { return m_started; }
    QString baseUrl() const;
    void answer(const QList<PhpAnswer> &answers);
    QList<PhpRequest> requests() const;

private:
    QTemporaryDir m_dir;
    QProcess m_php;
    quint16 m_port = 0;
    bool m_started = false;
};

} // namespace testenv
