// The one INI layer: settings, language files and every window's own section.
#pragma once
#include "core/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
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
//
// Writes change only the line of the key concerned (a new key goes to the end
// of its section, a new section to the end of the file); every other line keeps
// its bytes, and the file keeps its code page and line ends. Each write re-reads
// the file, so keys written meanwhile by others stay, and replaces it atomically
// before returning; between `beginBatch` and `commitBatch` the writes are
// collected and reach the file together. Nothing keeps the file open.
class IniFile
{
public:
    // Settings, language and parameter files are a few hundred KiB at most;
    // a larger one, or a FIFO or device, is not read.
    static constexpr qint64 maxFileBytes = qint64(16) << 20;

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
    // Decimal within the 32-bit range or '$'-prefixed hexadecimal of up to 32
    // bits; anything else gives `def`.
    int readInteger(QStringView section, QStringView key, int def) const;
    // A non-zero integer is true; a value that is no integer gives `def`.
    bool readBool(QStringView section, QStringView key, bool def) const;

    // Parses an integer the way readInteger does.
    static bool parseInteger(QStringView text, int *value);

    // Values are written as they are (no escaping); a line break in a value
    // becomes a blank, since it would end the line. False when the file could
    // not be written; `writeError()` says why and the file is as it was.
    bool writeString(QStringView section, QStringView key, const QString &value);
    bool writeInteger(QStringView section, QStringView key, int value);
    bool writeBool(QStringView section, QStringView key, bool value); // "1" / "0"
    bool deleteKey(QStringView section, QStringView key);
    // Removes the section: its header, its keys and the comments among them
    // (every occurrence, so that no later duplicate shows through). The
    // comments and blank lines that lead into the next section stay with it.
    bool eraseSection(QStringView section);

    // A file that does not exist yet is created as UTF-8 with a byte-order
    // mark; an existing file keeps its code page.
    void createAsUtf8();

    // True when every name and value collected in the open batch can be
    // written in `cp`.
    bool batchEncodable(CodePage cp) const;

    void beginBatch();
    // Writes the collected changes; true when there were none.
    bool commitBatch();
    bool inBatch() const { return m_batch; }
    QString writeError() const { return m_writeError; }

    // Test seam: when set and returning true for a path, the next replacement of
    // that file stops halfway through with an error, as a full disk would.
    using WriteFault = std::function<bool(const QString &path)>;
    static void setWriteFaultForTests(WriteFault fault);

private:
    struct Line
    {
        QByteArray raw;     // the line's bytes without its line end
        QByteArray eol;     // its line end as found ("" for a last line without one)
        QString section;    // for a section header: its name
        QString key;        // for a key line: its name as written
        QString value;      // for a key line: its value, trimmed and unquoted
        enum Kind { Other, Section, Key } kind = Other;
    };

    struct Content
    {
        bool exists = false;
        bool readFailed = false;
        bool bom = false;
        // A file saved as UTF-16 (with its byte-order mark) is kept as lines
        // of UTF-8 here and written back as UTF-16.
        enum class Wide { No, LittleEndian, BigEndian } wide = Wide::No;
        CodePage cp = CodePage::Windows1250;
        QByteArray lineEnd = "\r\n";
        QString error;
        std::vector<Line> lines;
    };

    struct Edit
    {
        enum Op { Set, Delete, EraseSection } op = Set;
        QString section, key, value;
    };

    static Content loadContent(const QString &path, CodePage cp);
    static Line parseLine(const QByteArray &raw, CodePage cp);
    static int findSection(const Content &c, QStringView section);
    static int findKey(const Content &c, QStringView section, QStringView key);
    static void applyEdit(Content &c, const Edit &e);
    static void eraseSectionLines(Content &c, QStringView section);
    static QByteArray serialize(const Content &c);
    static bool replaceFile(const QString &path, const QByteArray &bytes, QString *error);

    bool write(Edit e);
    void adopt(Content c);

    QString m_path;
    CodePage m_cp;   // as chosen by the caller, before any byte-order mark
    Content m_c;
    bool m_exists = false;
    bool m_readFailed = false;
    QString m_error;
    bool m_batch = false;
    bool m_newAsUtf8 = false;
    std::vector<Edit> m_pending;
    QString m_writeError;
};

} // namespace sirmon
