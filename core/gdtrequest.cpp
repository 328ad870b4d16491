#include "core/gdtrequest.h"

#include <QDir>
#include <QFileInfo>

namespace sirmon {

namespace {

bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Where a content holds a control byte (a lone CR, a NUL, a tab ...), -1
// when none: such a value would end differently in the database, in a file
// name and in the answer than the practice system meant it.
qsizetype controlByteAt(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i].unicode() < 0x20 || s[i].unicode() == 0x7F)
            return i;
    return -1;
}

// The fields whose content the program takes.
bool isTakenField(int field)
{
    switch (field) {
    case 8000: case 9218: case 3000: case 3101: case 3102: case 3103: case 3105: case 3109:
    case 8315: case 8316: case 8432: case 8439:
        return true;
    default:
        return false;
    }
}

// The first of `roots` that `path` lies in or beneath, compared as cleaned
// absolute paths; empty when none.
QString containingRoot(const QString &path, const QStringList &roots)
{
    const QString folder = QFileInfo(path).absolutePath();
    for (const QString &r : roots) {
        if (r.trimmed().isEmpty())
            continue;
        const QString root = QDir::cleanPath(QDir(r).absolutePath());
        if (folder == root || folder.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))
            return root;
    }
    return {};
}

QString where(int lineNumber, const QString &field)
{
    return QStringLiteral("line %1, field %2").arg(lineNumber).arg(field);
}

} // namespace

QDate parseGdtDate(const QString &text)
{
    const QString t = text.left(8);
    if (t.size() != 8 || !allDigits(t))
        return {};
    return QDate(t.mid(4, 4).toInt(), t.mid(2, 2).toInt(), t.left(2).toInt());
}

QTime parseGdtTime(const QString &text)
{
    const QString t = text.left(6);
    if (t.size() != 6 || !allDigits(t))
        return {};
    return QTime(t.left(2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2).toInt());
}

GdtReadResult readGdtRequest(const QByteArray &bytes, const QString &exchangeDir, const QString &reportDir)
{
    QList<GdtLine> lines;
    GdtReadError err;
    if (!decodeGdtLines(bytes, &lines, &err))
        return GdtRefusal{MessageId::GdtBadFormat, where(err.lineNumber, err.field)};

    GdtRequest r;
    bool sawRecordType = false;
    int lineNumber = 0;
    for (const GdtLine &l : lines) {
        ++lineNumber;
        const auto refuse = [&](const QString &why) {
            return GdtRefusal{MessageId::GdtReadFailed, where(lineNumber, l.field) + QStringLiteral(": ") + why};
        };
        if (l.field.size() != 4 || !allDigits(l.field))
            return refuse(QStringLiteral("field id is not a number"));
        const int field = l.field.toInt();
        const QString &c = l.content;
        if (isTakenField(field) || (field == 6227 && c.startsWith(QLatin1String("PDFOUTFILENAME=")))) {
            const qsizetype at = controlByteAt(c);
            if (at >= 0)
                return refuse(QStringLiteral("control byte 0x%1 at character %2 of the content")
                                  .arg(c[at].unicode(), 2, 16, QLatin1Char('0')).arg(at + 1));
        }
        switch (field) {
        case 8000: {
            const QString type = c.left(4);
            if (type != QLatin1String("6301") && type != QLatin1String("6302")
                && type != QLatin1String("6311"))
                return refuse(QStringLiteral("record type ") + type);
            r.recordType = type.toInt();
            sawRecordType = true;
            break;
        }
        case 9218: {
            const QString v = c.left(5);
            if (v != QLatin1String("01.00") && v != QLatin1String("02.10") && v != QLatin1String("02.00"))
                return refuse(QStringLiteral("version ") + v);
            r.version = v;
            break;
        }
        case 3000:
            if (c.trimmed().isEmpty())
                return refuse(QStringLiteral("patient number is blank"));
            // Cutting a longer number would merge two practice patients.
            if (c.size() > 10)
                return refuse(QStringLiteral("patient number longer than 10 characters"));
            r.patientId = c;
            break;
        case 3101: r.name = c.left(255); break;
        case 3102: r.firstName = c.left(255); break;
        case 3103: r.birthDate = parseGdtDate(c); break;
        case 3105: r.taj = c.left(255); break;
        case 3109: r.mother = c.left(255); break;
        case 6227: {
            static const QLatin1String prefix("PDFOUTFILENAME=");
            if (!c.startsWith(prefix))
                break;
            const QString given = c.mid(prefix.size()).left(255).trimmed();
            const QString path = QDir::cleanPath(QDir(exchangeDir).absoluteFilePath(given));
            // Only a PDF may be named, so a request can never make the program
            // overwrite the exchange files, a database or a program file.
            if (given.isEmpty() || !path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                || QFileInfo(path).fileName().size() <= 4)
                return refuse(QStringLiteral("PDF file name ") + given);
            // Whoever writes the exchange folder must not choose where in the
            // user's files a report lands: a ".." step is refused outright,
            // even one that would come back.
            if (given.split(QLatin1Char('/')).contains(QLatin1String("..")))
                return refuse(QStringLiteral("PDF file name with a \"..\" step: ") + given);
            r.pdfFolder = containingRoot(path, {exchangeDir, reportDir});
            if (r.pdfFolder.isEmpty())
                return refuse(QStringLiteral("PDF file outside the exchange and report folders: ") + given);
            r.pdfFile = path;
            break;
        }
        case 8315: r.receiverId = c; break;
        case 8316: r.senderId = c; break;
        case 8432: r.examDate = parseGdtDate(c); break;
        case 8439: r.examTime = parseGdtTime(c); break;
        default: break;  // 8100, 9206 and the rest are read and ignored
        }
    }
    if (!sawRecordType)
        return GdtRefusal{MessageId::GdtReadFailed, QStringLiteral("no record type (8000)")};
    return r;
}

QString findGdtRequestFile(const QString &dir)
{
    const QDir d(dir);
    if (!d.exists())
        return {};
    const QString exact = QStringLiteral("vstedv.GDT");
    const QFileInfo exactInfo(d.filePath(exact));
    if (exactInfo.exists() || exactInfo.isSymLink())
        return d.filePath(exact);
    const QStringList names = d.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString &n : names)
        if (n.compare(exact, Qt::CaseInsensitive) == 0)
            return d.filePath(n);
    return {};
}

} // namespace sirmon
