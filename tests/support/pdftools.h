// The PDF checkers (poppler-utils) the report tests read their files with,
// run through argument lists.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testenv {

struct ToolRun
{
    int exitCode = -1;   // -1: did not start, crashed or ran past a minute
    QString out;
};

inline ToolRun runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ToolRun t;
    if (!p.waitForFinished(60000))
        return t;
    t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    return t;
}

// `pdftotext -layout` of the whole file, `extra` options before the file.
inline QString pdfText(const QString &pdf, const QStringList &extra = {})
{
    return runTool(QStringLiteral("pdftotext"),
                   QStringList{QStringLiteral("-layout")} + extra + QStringList{pdf, QStringLiteral("-")})
        .out;
}

} // namespace testenv
