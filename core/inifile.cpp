/*
 * Reads an INI file whole into a list of lines, each keeping its raw bytes and its own line end
 * next to the section, key or value parsed from it, and answers every read by searching that list.
 * A write goes through `write`, which turns it into an edit, applies it at once to the copy in
 * memory so that reads see it, and queues it. `commitBatch` then reloads the file from disk,
 * applies the queued edits again to that fresh copy, serializes it and replaces the file only when
 * its bytes changed. `adopt` then makes the result the object's content and status, as the
 * constructor does after the first load.
 */
#include "core/inifile.h"
#include "core/debuglog.h"
#include "core/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace sirmon {

namespace {

// One hook shared by every IniFile, held in a function-local static; while it is empty,
// replaceFile never consults it.
IniFile::WriteFault &writeFault()
{
    static IniFile::WriteFault fault;
    return fault;
}

// Only blanks and tabs are cut, so "Width  " from the line "Width  =5" becomes "Width" before the
// new value is appended.
QByteArray trimmedRight(QByteArray b)
{
    while (!b.isEmpty() && (b.back() == ' ' || b.back() == '\t'))
        b.chop(1);
    return b;
}

// Each CR and each LF becomes one blank, so "a\r\nb" becomes "a  b" with two blanks.
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Like the Windows read-only attribute, a file without any write permission bit
// is never replaced, not even by root (who could otherwise rename over it).
bool readOnlyFile(const QFileInfo &fi)
{
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // isWritable also refuses a file that has write bits, but none that the current user holds.
    return !(fi.permissions() & anyWrite) || !fi.isWritable();
}

} // namespace

CodePage codePageForFile(const QString &path)
{
    // Only the lowercased file name counts, so "C:/lang/English.INI" gives Windows-1252 whatever
    // its folder.
    const QString name = QFileInfo(path).fileName().toLower();
    static const char *const western[] = {"english.ini", "deutsch.ini", "spanish.ini", "french.ini"};
    static const char *const cyrillic[] = {"bulgaria.ini", "ukrainia.ini", "serb.ini"};
    for (const char *n : western)
        if (name == QLatin1String(n))
            return CodePage::Windows1252;
    for (const char *n : cyrillic)
        if (name == QLatin1String(n))
            return CodePage::Windows1251;
    if (name == QLatin1String("greek.ini"))
        return CodePage::Windows1253;
    return CodePage::Windows1250;
}

IniFile::IniFile(const QString &path) : IniFile(path, codePageForFile(path)) {}

IniFile::IniFile(const QString &path, CodePage cp) : m_path(path), m_cp(cp)
{
    adopt(loadContent(m_path, m_cp));
}

// Copies the status flags and error text out of the content, so that exists(), readFailed() and
// errorString() describe the last load or successful commit.
void IniFile::adopt(Content c)
{
    m_c = std::move(c);
    m_exists = m_c.exists;
    m_readFailed = m_c.readFailed;
    m_error = m_c.error;
}

IniFile::Content IniFile::loadContent(const QString &path, CodePage cp)
{
    Content c;
    c.cp = cp;
    QFileInfo fi(path);
    c.exists = fi.exists();
    // A missing file is no error: no lines, no error text, and readFailed stays false.
    if (!c.exists)
        return c;
    QByteArray data;
    if (!readRegularFile(path, maxFileBytes, &data, &c.error)) {
        c.readFailed = true;
        return c;
    }
    // The mark is removed from the data and remembered in `bom`, so that serialize writes it back;
    // the code page becomes UTF-8 whatever the caller chose.
    if (data.startsWith("\xEF\xBB\xBF")) {
        c.bom = true;
        c.cp = CodePage::Utf8;
        data.remove(0, 3);
    } else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        const bool little = data.startsWith("\xFF\xFE");
        QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        // The UTF-16 text is turned into UTF-8 bytes, so the line splitting below works on single
        // bytes as it does for every other file.
        const QString text = decode(QByteArrayView(data).sliced(2));
        if (decode.hasError()) {
            c.readFailed = true;
            c.error = QStringLiteral("not readable as UTF-16 text");
            return c;
        }
        c.wide = little ? Content::Wide::LittleEndian : Content::Wide::BigEndian;
        c.cp = CodePage::Utf8;
        data = text.toUtf8();
    }
    // New lines follow the file's first line end; a file without any gets CR LF.
    // A file whose lines end in CR alone keeps them.
    const qsizetype firstLf = data.indexOf('\n');
    // For example, "a\rb\r" has no LF and gets "\r"; "a\r\nb" has CR before its first LF and gets
    // "\r\n"; "a\nb" gets "\n"; a file starting with LF also gets "\n".
    const char separator = firstLf < 0 && data.contains('\r') ? '\r' : '\n';
    if (separator == '\r')
        c.lineEnd = "\r";
    else
        c.lineEnd = (firstLf > 0 && data[firstLf - 1] == '\r') || firstLf < 0 ? "\r\n" : "\n";
    qsizetype start = 0;
    int number = 0;
    // Data ending in a separator ends the loop without an empty last line; only a last line
    // without a line end keeps an empty eol, so serialize adds none.
    while (start < data.size()) {
        ++number;
        qsizetype end = data.indexOf(separator, start);
        QByteArray eol;
        if (end < 0) {
            end = data.size();
        } else {
            eol = QByteArray(1, separator);
        }
        QByteArray raw = data.mid(start, end - start);
        // With LF as the separator, a CR before it moves from the line's bytes into its eol, so
        // each line keeps its own ending in a file that mixes them.
        if (separator == '\n' && !eol.isEmpty() && raw.endsWith('\r')) {
            raw.chop(1);
            eol = "\r\n";
        }
        Line line = parseLine(raw, c.cp);
        line.eol = eol;
        // Lines not understood stay in the list unchanged; only non-blank ones that are no comment
        // are logged, numbered from 1.
        if (line.kind == Line::Other) {
            const QByteArray t = raw.trimmed();
            if (!t.isEmpty() && !t.startsWith(';'))
                writeDebugLog(QStringLiteral("%1: line %2 not understood, kept as it is")
                                  .arg(QFileInfo(path).fileName()).arg(number));
        }
        c.lines.push_back(std::move(line));
        start = end + 1;
    }
    // NUL bytes inside the sections and keys (UTF-16 without its mark), or
    // around no section or key at all (a binary file): not a text file we
    // can read, and so never one we may write. A stray binary line between
    // good ones is only skipped.
    if (data.contains('\0')) {
        bool clean = false;
        bool wide = false;
        // Each section or key line sets `wide` when its bytes hold a NUL and `clean` otherwise;
        // lines not understood set neither.
        for (const Line &l : c.lines) {
            if (l.kind == Line::Other)
                continue;
            (l.raw.contains('\0') ? wide : clean) = true;
        }
        // Emptying the lines makes every read give its default, and readFailed stops commitBatch
        // from replacing the file.
        if (wide || !clean) {
            c.lines.clear();
            c.readFailed = true;
            c.error = QStringLiteral("not a text file");
        }
    }
    return c;
}

IniFile::Line IniFile::parseLine(const QByteArray &raw, CodePage cp)
{
    Line line;
    line.raw = raw;
    // Decoded and trimmed first, so blanks before ';' or '[' still make a comment or a header.
    const QString text = decodeText(raw, cp).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // The name lies between '[' and the first ']', trimmed: "[ Main ] x" gives "Main"; "[abc"
        // without ']' stays a line not understood.
        if (close > 0) {
            line.kind = Line::Section;
            line.section = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // The '=' must come after at least one character, so "=x" is no key.
    if (eq <= 0)
        return line;
    line.kind = Line::Key;
    line.key = text.left(eq).trimmed();
    QString v = text.mid(eq + 1).trimmed();
    // "\"a b\"" gives a b; a lone quote, being one character long, stays as it is.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    line.value = v;
    return line;
}

// A linear scan in file order, so the first matching header wins; -1 when none matches.
int IniFile::findSection(const Content &c, QStringView section)
{
    for (size_t i = 0; i < c.lines.size(); ++i)
        if (c.lines[i].kind == Line::Section
            && c.lines[i].section.compare(section, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int IniFile::findKey(const Content &c, QStringView section, QStringView key)
{
    const int s = findSection(c, section);
    if (s < 0)
        return -1;
    // The search stops at the next header, so a key that appears only in a later duplicate of the
    // section is not found.
    for (size_t i = size_t(s) + 1; i < c.lines.size(); ++i) {
        const Line &l = c.lines[i];
        if (l.kind == Line::Section)
            break;
        if (l.kind == Line::Key && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool IniFile::sectionExists(QStringView section) const
{
    return findSection(m_c, section) >= 0;
}

bool IniFile::valueExists(QStringView section, QStringView key) const
{
    return findKey(m_c, section, key) >= 0;
}

QStringList IniFile::sectionKeys(QStringView section) const
{
    QStringList keys;
    const int s = findSection(m_c, section);
    if (s < 0)
        return keys;
    // Only the first occurrence of the section is listed; a key repeated in it appears once,
    // spelled as at its first line.
    for (size_t i = size_t(s) + 1; i < m_c.lines.size() && m_c.lines[i].kind != Line::Section; ++i)
        if (m_c.lines[i].kind == Line::Key && !keys.contains(m_c.lines[i].key, Qt::CaseInsensitive))
            keys.append(m_c.lines[i].key);
    return keys;
}

QString IniFile::readString(QStringView section, QStringView key, const QString &def) const
{
    const int k = findKey(m_c, section, key);
    return k < 0 ? def : m_c.lines[size_t(k)].value;
}

bool IniFile::parseInteger(QStringView text, int *value)
{
    const QStringView t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    // Hexadecimal values may spell the full 32-bit pattern ($FFFFFFFF is -1);
    // a decimal one beyond the 32-bit range is no value of ours.
    qlonglong max = 2147483647LL;
    // For example, "$FFFFFFFF" gives 4294967295, which passes the wider limit and becomes -1;
    // "-$10" gives -16; "2147483648" and "$100000000" fail.
    if (t.startsWith(QLatin1Char('$'))) {
        v = t.mid(1).toLongLong(&ok, 16);
        max = 4294967295LL;
    } else if (t.startsWith(QLatin1String("-$"))) {
        v = -t.mid(2).toLongLong(&ok, 16);
    } else {
        v = t.toLongLong(&ok, 10);
    }
    if (!ok || v < -2147483648LL || v > max)
        return false;
    *value = int(quint32(v));
    return true;
}

int IniFile::readInteger(QStringView section, QStringView key, int def) const
{
    int v = 0;
    // A missing key reads as an empty string, which fails to parse and gives `def`.
    return parseInteger(readString(section, key, QString()), &v) ? v : def;
}

bool IniFile::readBool(QStringView section, QStringView key, bool def) const
{
    int v = 0;
    // "2" reads as true, while "yes", being no integer, gives `def`.
    return parseInteger(readString(section, key, QString()), &v) ? v != 0 : def;
}

// ---- writing ----

void IniFile::eraseSectionLines(Content &c, QStringView section)
{
    // The section is looked up again after each erase, so every duplicate goes. For example, in
    // [blank, "[A]", "k=1", ";c", "[B]"] the range ends after "k=1"; ";c" is no blank line, so the
    // blank before "[A]" stays and ";c" and "[B]" follow it.
    for (int s = findSection(c, section); s >= 0; s = findSection(c, section)) {
        size_t end = size_t(s) + 1;   // one past the section's last key
        for (size_t i = end; i < c.lines.size() && c.lines[i].kind != Line::Section; ++i)
            if (c.lines[i].kind == Line::Key)
                end = i + 1;
        size_t begin = size_t(s);
        // The blank line that set the section apart goes with it when nothing
        // but another blank line or the file's end follows.
        const bool blankAfter = end == c.lines.size() || c.lines[end].raw.trimmed().isEmpty();
        if (begin > 0 && blankAfter && c.lines[begin - 1].kind == Line::Other
            && c.lines[begin - 1].raw.trimmed().isEmpty())
            --begin;
        c.lines.erase(c.lines.begin() + qsizetype(begin), c.lines.begin() + qsizetype(end));
    }
}

// Runs twice per edit, first on the copy in memory and then on the fresh copy at commit, so its
// result depends only on the content it is given.
void IniFile::applyEdit(Content &c, const Edit &e)
{
    if (e.op == Edit::EraseSection) {
        eraseSectionLines(c, e.section);
        return;
    }
    const int k = findKey(c, e.section, e.key);
    if (e.op == Edit::Delete) {
        if (k >= 0)
            c.lines.erase(c.lines.begin() + k);
        return;
    }
    const QByteArray value = encodeText(e.value, c.cp);
    if (k >= 0) {
        // In place: the key keeps its spelling, only the value changes.
        Line &l = c.lines[size_t(k)];
        // Everything after the first '=' is replaced; the value is parsed again so that a quoted
        // value written by a caller reads back unquoted, as it would from the file.
        l.raw = trimmedRight(l.raw.left(l.raw.indexOf('='))) + '=' + value;
        l.value = parseLine(l.raw, c.cp).value;
        return;
    }
    // A new key line has no blanks around '=' and takes the file's usual line end.
    Line line = parseLine(encodeText(e.key, c.cp) + '=' + value, c.cp);
    line.eol = c.lineEnd;
    const int s = findSection(c, e.section);
    size_t at = c.lines.size();
    if (s >= 0) {
        // After the section's last key, so that the blank lines and comments
        // leading into the next section stay with it.
        at = size_t(s) + 1;
        for (size_t i = at; i < c.lines.size() && c.lines[i].kind != Line::Section; ++i)
            if (c.lines[i].kind == Line::Key)
                at = i + 1;
    } else {
        // A new section at the file's end is set apart by a blank line unless the last line is
        // already blank; a last line without a line end gets one first, or the blank line would
        // join it.
        if (!c.lines.empty() && !c.lines.back().raw.trimmed().isEmpty()) {
            Line blank;
            blank.eol = c.lineEnd;
            if (c.lines.back().eol.isEmpty())
                c.lines.back().eol = c.lineEnd;
            c.lines.push_back(blank);
        }
        Line header = parseLine('[' + encodeText(e.section, c.cp) + ']', c.cp);
        header.eol = c.lineEnd;
        c.lines.push_back(header);
        at = c.lines.size();
    }
    // Appending after a last line that has no line end would glue the new line onto it.
    if (at == c.lines.size() && at > 0 && c.lines.back().eol.isEmpty())
        c.lines.back().eol = c.lineEnd;
    c.lines.insert(c.lines.begin() + qsizetype(at), line);
}

// Undoes loadContent: the UTF-8 mark, then each line's bytes with its own end; a UTF-16 file is
// converted back from UTF-8 and gets its byte-order mark again.
QByteArray IniFile::serialize(const Content &c)
{
    QByteArray out;
    if (c.bom)
        out += "\xEF\xBB\xBF";
    for (const Line &l : c.lines) {
        out += l.raw;
        out += l.eol;
    }
    if (c.wide != Content::Wide::No) {
        const bool little = c.wide == Content::Wide::LittleEndian;
        QStringEncoder encode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encode(QString::fromUtf8(out)));
    }
    return out;
}

bool IniFile::replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo fi(path);
    if (fi.exists() && readOnlyFile(fi)) {
        *error = QStringLiteral("the file is read-only");
        return false;
    }
    // Written beside the file and renamed over it, so a failure never leaves a
    // half-written file; a writable file in a folder that takes no new files is
    // written in place instead.
    QSaveFile f(path);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    // Half the bytes are written and then the save is cancelled, so the file on disk stays as it
    // was, as a real failure would leave it.
    if (writeFault() && writeFault()(path)) {
        f.write(bytes.left(bytes.size() / 2));
        f.cancelWriting();
        *error = QStringLiteral("simulated write failure");
        return false;
    }
    // A short write or a failed commit cancels the save, leaving the earlier file untouched.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

void IniFile::setWriteFaultForTests(WriteFault fault)
{
    writeFault() = std::move(fault);
}

bool IniFile::write(Edit e)
{
    // A line break in any of the three parts would split the line, and the next read would see a
    // different file.
    e.value = oneLine(e.value);
    e.key = oneLine(e.key);
    e.section = oneLine(e.section);
    applyEdit(m_c, e);
    m_pending.push_back(std::move(e));
    // Outside a batch each write commits at once; inside one the edit waits, already visible to
    // reads of this object.
    return m_batch ? true : commitBatch();
}

bool IniFile::writeString(QStringView section, QStringView key, const QString &value)
{
    return write({Edit::Set, section.toString(), key.toString(), value});
}

bool IniFile::writeInteger(QStringView section, QStringView key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(QStringView section, QStringView key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(QStringView section, QStringView key)
{
    return write({Edit::Delete, section.toString(), key.toString(), QString()});
}

bool IniFile::eraseSection(QStringView section)
{
    return write({Edit::EraseSection, section.toString(), QString(), QString()});
}

void IniFile::createAsUtf8()
{
    m_newAsUtf8 = true;
    // The copy in memory changes only when nothing was loaded; the flag also applies at commit
    // time if the file is still missing then.
    if (!m_c.exists && m_c.lines.empty()) {
        m_c.bom = true;
        m_c.cp = CodePage::Utf8;
    }
}

bool IniFile::batchEncodable(CodePage cp) const
{
    // Checks only the edits still queued; after a commit the queue is empty and the answer is
    // true.
    for (const Edit &e : m_pending)
        if (!encodable(e.section, cp) || !encodable(e.key, cp) || !encodable(e.value, cp))
            return false;
    return true;
}

void IniFile::beginBatch()
{
    m_batch = true;
}

bool IniFile::commitBatch()
{
    m_batch = false;
    std::vector<Edit> edits;
    // The queue is emptied before anything can fail, so the edits of a failed commit remain only
    // in the copy in memory.
    edits.swap(m_pending);
    if (edits.empty())
        return true;
    // Fresh from the disk, so that what others wrote since we read it stays.
    Content fresh = loadContent(m_path, m_cp);
    if (fresh.readFailed) {
        // Never replace a file we could not read: its content would be lost.
        m_writeError = fresh.error;
        return false;
    }
    if (!fresh.exists && m_newAsUtf8) {
        fresh.bom = true;
        fresh.cp = CodePage::Utf8;
    }
    const QByteArray before = serialize(fresh);
    for (const Edit &e : edits)
        applyEdit(fresh, e);
    const QByteArray after = serialize(fresh);
    // Nothing is written when the bytes did not change. For a missing file this needs an empty
    // result, so with createAsUtf8 even a delete of an absent key creates a file holding just the
    // byte-order mark.
    if (after == before && (fresh.exists || after.isEmpty())) {
        // Already so on disk: no file is created or replaced for nothing.
        m_writeError.clear();
        adopt(std::move(fresh));
        return true;
    }
    QString error;
    if (!replaceFile(m_path, after, &error)) {
        m_writeError = error;
        writeDebugLog(QStringLiteral("%1 not written: %2").arg(m_path, error));
        return false;
    }
    m_writeError.clear();
    // Set by hand because the fresh copy of a newly created file was loaded while it did not
    // exist.
    fresh.exists = true;
    adopt(std::move(fresh));
    return true;
}

} // namespace sirmon
