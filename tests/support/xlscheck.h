// A written spreadsheet as an outside reader sees it: tests/core/xlscheck.py
// (xlrd and olefile) prints it as JSON. Needs SIRMON_PYTHON3 and
// SIRMON_XLS_CHECKER (tests/CMakeLists.txt).
#pragma once
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace testenv {

// The reader's view of `path`; {"error": ...} when it refused the file.
inline QJsonObject xlrdCheck(const QString &path, int maxCells = 2000)
{
    QProcess p;
    p.start(QStringLiteral(SIRMON_PYTHON3), {QStringLiteral(SIRMON_XLS_CHECKER), path, QString::number(maxCells)});
    if (!p.waitForFinished(120000))
        return {{QStringLiteral("error"), QStringLiteral("checker did not finish")}};
    const QByteArray out = p.readAllStandardOutput();
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    if (o.isEmpty())
        return {{QStringLiteral("error"), QString::fromUtf8(out + p.readAllStandardError())}};
    return o;
}

} // namespace testenv
