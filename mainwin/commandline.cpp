/*
 * Sorts command-line and second-instance requests into start kinds and reads the patient parameter
 * file they may name. The file's code page is guessed from its bytes before an IniFile parses it.
 * Its Paciens1 keys fill a ParamFilePatient, and helpers turn the birth-date and recording fields
 * into a date, a timestamp and an action.
 */
#include "mainwin/commandline.h"

#include "core/inifile.h"
#include "core/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace sirmon {

namespace {

const QString DumpPrefix = QStringLiteral("DUMP=");
const QString DgsmPrefix = QStringLiteral("DGSM=");
const QString Section = QStringLiteral("Paciens1");

} // namespace

StartRequest classifyCommandLine(const QStringList &arguments)
{
    // No arguments gives a default request; more than one is rejected as TooMany without looking
    // at any of them.
    if (arguments.isEmpty())
        return {};
    if (arguments.size() > 1)
        return {StartRequestKind::TooMany, {}};
    const QString &arg = arguments.first();
    if (arg.compare(QStringLiteral("GDT"), Qt::CaseInsensitive) == 0)
        return {StartRequestKind::Gdt, arg};
    // The import prefixes are the file-type registration's own: exact case.
    if (arg.startsWith(DumpPrefix))
        return {StartRequestKind::Dump, arg};
    if (arg.startsWith(DgsmPrefix))
        return {StartRequestKind::Dgsm, arg};
    // Anything else, even an empty string, is taken as the path of a parameter file.
    return {StartRequestKind::ParamFile, arg};
}

StartRequestKind classifySecondInstanceRequest(const QString &request)
{
    // A running instance accepts only import requests; GDT or parameter-file text from another
    // start maps to None.
    if (request.startsWith(DumpPrefix))
        return StartRequestKind::Dump;
    if (request.startsWith(DgsmPrefix))
        return StartRequestKind::Dgsm;
    return StartRequestKind::None;
}

QString instanceRequestText(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    // The bytes end at the first NUL, are decoded with QFile's local file-name encoding and are
    // capped at MaxInstanceRequestLength characters.
    return QFile::decodeName(zero < 0 ? bytes : bytes.left(zero)).left(MaxInstanceRequestLength);
}

QString importRequestPath(const QString &request)
{
    // Both prefixes have five characters, so stripping DumpPrefix's length also serves DGSM
    // requests; the path is capped at 512 characters and the shown form at 200.
    return request.mid(DumpPrefix.size(), 512);
}

QString importRequestShownPath(const QString &request)
{
    return request.mid(DumpPrefix.size(), 200);
}

CodePage paramFileCodePage(const QByteArray &bytes)
{
    bool multiByte = false;
    for (char c : bytes) {
        if (uchar(c) >= 0x80) {
            multiByte = true;
            break;
        }
    }
    // Pure ASCII reads the same on either single-byte page, so Windows1250 is returned without
    // decoding.
    if (!multiByte)
        return CodePage::Windows1250;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // Decoding the whole array at once flags any invalid sequence, so only text that is entirely
    // valid UTF-8 is taken as UTF-8.
    if (!utf8.hasError())
        return CodePage::Utf8;
    // The accented Hungarian letters (áéíóöőúüű and capitals) of each page;
    // the other's bytes there are rare punctuation or letters of other
    // languages, so counting tells the two apart.
    static const QByteArray win1250 = "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB\xC1\xC9\xCD\xD3\xD6\xD5\xDA\xDC\xDB";
    static const QByteArray cp852 = "\xA0\x82\xA1\xA2\x94\x8B\xA3\x81\xFB\xB5\x90\xD6\xE0\x99\x8A\xE9\x9A\xEB";
    int as1250 = 0;
    int as852 = 0;
    for (char c : bytes) {
        as1250 += win1250.contains(c);
        as852 += cp852.contains(c);
    }
    // A tie, including text with no byte from either set, falls to Windows1250.
    return as852 > as1250 ? CodePage::Cp852 : CodePage::Windows1250;
}

bool ParamFilePatient::valid() const
{
    const auto plain = [](const QString &s) {
        return std::none_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    };
    // The TAJ must have at least six characters, and no field may hold a control character below
    // 0x20 or DEL.
    return fileExists && !taj.isEmpty() && !nev.isEmpty() && !anyja.isEmpty() && !szul.isEmpty() &&
           taj.size() >= 6 && plain(taj) && plain(nev) && plain(anyja) && plain(szul);
}

namespace {

IniFile openParamFile(const QString &path)
{
    QByteArray bytes;
    QString why;
    // The read's result and reason are not checked: the bytes only pick the code page, while the
    // IniFile is built from the path.
    readRegularFile(path, IniFile::maxFileBytes, &bytes, &why);
    return IniFile(path, paramFileCodePage(bytes));
}

} // namespace

ParamFilePatient readParamFilePatient(const QString &path)
{
    ParamFilePatient p;
    p.fileExists = !path.isEmpty() && QFileInfo(path).isFile();
    // A missing or non-regular file returns empty fields, so valid() fails.
    if (!p.fileExists)
        return p;
    const IniFile ini = openParamFile(path);
    // Values are trimmed first, so a field of only whitespace counts as empty in valid().
    p.taj = ini.readString(Section, QStringLiteral("TAJ"), {}).trimmed();
    p.nev = ini.readString(Section, QStringLiteral("Nev"), {}).trimmed();
    p.anyja = ini.readString(Section, QStringLiteral("Anyja"), {}).trimmed();
    p.szul = ini.readString(Section, QStringLiteral("Szul"), {}).trimmed();
    p.born = parseParamFileBirthDate(p.szul);
    return p;
}

QString readParamFileRecordingField(const QString &path)
{
    return openParamFile(path).readString(Section, QStringLiteral("Felvetel"), {}).trimmed();
}

QDate parseParamFileBirthDate(const QString &szul)
{
    // Accepts a four-digit year, a one- or two-digit month and day, and an optional trailing dot;
    // a match naming an impossible day gives an invalid QDate.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})\\.(\\d{1,2})\\.(\\d{1,2})\\.?$"));
    const auto m = re.match(szul);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QString paramFileDisplayName(const QString &nev)
{
    // Example: "Ab Cdefgh" has "Ab Cde" as its first six characters, which contain a space, so the
    // six after the first space, "Cdefgh", are shown; a name with no space in its first six is
    // just cut to six.
    const QString first = nev.left(6);
    if (!first.contains(QLatin1Char(' ')))
        return first;
    return nev.mid(nev.indexOf(QLatin1Char(' ')) + 1, 6);
}

ParamFileRecording parseParamFileRecording(const QString &recordingField)
{
    ParamFileRecording r;
    if (recordingField.isEmpty())
        return r;
    QString value = recordingField;
    // Any non-empty field means View, even when its timestamp does not parse; parentheses around
    // the whole value make it Delete and are stripped before matching.
    r.action = ParamFileRecording::View;
    if (value.startsWith(QLatin1Char('(')) && value.endsWith(QLatin1Char(')'))) {
        r.action = ParamFileRecording::Delete;
        value = value.mid(1, value.size() - 2);
    }
    // Unlike the birth date, month, day and each time part need exactly two digits, with a dot
    // before the time; an impossible date or time leaves `at` unset.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2})\\.(\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = re.match(value);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (d.isValid() && t.isValid())
            r.at = QDateTime(d, t);
    }
    return r;
}

} // namespace sirmon
