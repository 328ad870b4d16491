// The one INI layer: settings, language files and every window's own section.
#pragma once
#include "core/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace sirmon {

// Code page of a settings or language file, chosen by its file name: the
// language files of Western, Greek and Cyrillic languages have their own, every
// other file is Windows-1250. A UTF-8 byte-order mark overrides this on read.
CodePage codePageForFile(const QString &path);

// An INI file read whole when constructed. Names are compared without regard to
// ASCII case; the first occurrence of a section or key wins. Values are trimmed
// and lose one pair of enclosing quotes. ';' opens a comment only at a line's
// start. A missing or unreadable file reads as empty: every key its default.
class IniFile
{
public:
    explicit IniFile(const QString &path);
    IniFile(const QString &path, CodePage cp);

    const QString &path() const { return m_path; }
    bool exists() const { return m_exists; }
    // The file existed but could not be read; `errorString()` says why.
    bool readFailed() const { return m_readFailed; }
    QString errorString() const { return m_error; }

    bool sectionExists(QStringView section) const;
    bool valueExists(QStringView section, QStringView key) const;
    QStringList sectionKeys(QStringView section) const;

    QString readString(QStringView section, QStringView key, const QString &def) const;
    // Decimal or '$'-prefixed hexadecimal; anything else gives `def`.
    int readInteger(QStringView section, QStringView key, int def) const;
    // A non-zero integer is true; a value that is no integer gives `def`.
    bool readBool(QStringView section, QStringView key, bool def) const;

    // Parses an integer the way readInteger does.
    static bool parseInteger(QStringView text, int *value);

protected:
    struct Line
    {
        QByteArray raw;     // the line's bytes without its line end
        QString section;    // for a section header: its name
        QString key;        // for a key line: its name as written
        QString value;      // for a key line: its value, trimmed and unquoted
        enum Kind { Other, Section, Key } kind = Other;
    };

    void load();
    int findSection(QStringView section) const;      // index of the header line or -1
    int findKey(QStringView section, QStringView key) const; // index of the key line or -1
    Line parseLine(const QByteArray &raw) const;

    QString m_path;
    CodePage m_cp;
    bool m_exists = false;
    bool m_readFailed = false;
    bool m_bom = false;
    QByteArray m_lineEnd = "\r\n";
    QString m_error;
    std::vector<Line> m_lines;
};

} // namespace sirmon
