// The PDF checkers (poppler-utils) the report tests read their files with,
// run through argument lists.
#pragma once
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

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

// A word of `pdftotext -bbox` with its page (from 1) and box in points.
struct PdfWord
{
    int page;
    QString text;
    double xMin, yMin, xMax, yMax;
};

// Every word of the file, page by page in reading order.
inline std::vector<PdfWord> pdfWords(const QString &pdf)
{
    std::vector<PdfWord> out;
    const QString html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out;
    static const QRegularExpression re(QStringLiteral(
        "(<page )|<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    int page = 0;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            ++page;
            continue;
        }
        out.push_back({page, m.captured(6), m.captured(2).toDouble(), m.captured(3).toDouble(),
                       m.captured(4).toDouble(), m.captured(5).toDouble()});
    }
    return out;
}

// Words of one page whose boxes overlap: one printed over the other.
inline std::vector<std::pair<QString, QString>> overprintedWords(const std::vector<PdfWord> &all)
{
    std::vector<std::pair<QString, QString>> out;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const PdfWord &a = all[i], &b = all[j];
            if (a.page == b.page && a.xMin < b.xMax - 0.5 && b.xMin < a.xMax - 0.5 && a.yMin < b.yMax - 0.5
                && b.yMin < a.yMax - 0.5)
                out.emplace_back(a.text, b.text);
        }
    return out;
}

} // namespace testenv
