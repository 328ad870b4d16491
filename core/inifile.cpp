#include "core/inifile.h"

#include <QFile>
#include <QFileInfo>

namespace sirmon {

CodePage codePageForFile(const QString &path)
{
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
    load();
}

void IniFile::load()
{
    m_lines.clear();
    QFileInfo fi(m_path);
    m_exists = fi.isFile();
    if (!m_exists)
        return;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_readFailed = true;
        m_error = f.errorString();
        return;
    }
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        m_readFailed = true;
        m_error = f.errorString();
        return;
    }
    if (data.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        m_cp = CodePage::Utf8;
        data.remove(0, 3);
    }
    const qsizetype firstLf = data.indexOf('\n');
    m_lineEnd = (firstLf > 0 && data[firstLf - 1] == '\r') || firstLf < 0 ? "\r\n" : "\n";
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray raw = data.mid(start, end - start);
        if (raw.endsWith('\r'))
            raw.chop(1);
        m_lines.push_back(parseLine(raw));
        start = end + 1;
    }
}

IniFile::Line IniFile::parseLine(const QByteArray &raw) const
{
    Line line;
    line.raw = raw;
    const QString text = decodeText(raw, m_cp).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Section;
            line.section = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return line;
    line.kind = Line::Key;
    line.key = text.left(eq).trimmed();
    QString v = text.mid(eq + 1).trimmed();
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    line.value = v;
    return line;
}

int IniFile::findSection(QStringView section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section
            && m_lines[i].section.compare(section, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int IniFile::findKey(QStringView section, QStringView key) const
{
    const int s = findSection(section);
    if (s < 0)
        return -1;
    for (size_t i = size_t(s) + 1; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.kind == Line::Section)
            break;
        if (l.kind == Line::Key && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool IniFile::sectionExists(QStringView section) const
{
    return findSection(section) >= 0;
}

bool IniFile::valueExists(QStringView section, QStringView key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::sectionKeys(QStringView section) const
{
    QStringList keys;
    const int s = findSection(section);
    if (s < 0)
        return keys;
    for (size_t i = size_t(s) + 1; i < m_lines.size() && m_lines[i].kind != Line::Section; ++i)
        if (m_lines[i].kind == Line::Key && !keys.contains(m_lines[i].key, Qt::CaseInsensitive))
            keys.append(m_lines[i].key);
    return keys;
}

QString IniFile::readString(QStringView section, QStringView key, const QString &def) const
{
    const int k = findKey(section, key);
    return k < 0 ? def : m_lines[size_t(k)].value;
}

bool IniFile::parseInteger(QStringView text, int *value)
{
    const QStringView t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("-$")))
        v = -t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // Hexadecimal values may spell the full 32-bit pattern ($FFFFFFFF is -1).
    if (!ok || v < -2147483648LL || v > 4294967295LL)
        return false;
    *value = int(quint32(v));
    return true;
}

int IniFile::readInteger(QStringView section, QStringView key, int def) const
{
    int v = 0;
    return parseInteger(readString(section, key, QString()), &v) ? v : def;
}

bool IniFile::readBool(QStringView section, QStringView key, bool def) const
{
    int v = 0;
    return parseInteger(readString(section, key, QString()), &v) ? v != 0 : def;
}

} // namespace sirmon
