// Record numbers, orders and values follow the published Excel binary formats;
// comments say where this writer departs from what older writers did.
#include "core/spreadsheet/xlswrite.h"

#include "core/codepage.h"
#include "core/spreadsheet/compoundfile.h"
#include "core/globals.h"

#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {

// Record numbers.
enum : quint16 {
    // Record numbers as written into each record's 4-byte header; BOF, 0x0809, is written as a
    // literal.
    recReserved = 0x0000, recEof = 0x000A, recCalcCount = 0x000C, recCalcMode = 0x000D,
    recPrecision = 0x000E, recRefMode = 0x000F, recDelta = 0x0010, recIteration = 0x0011,
    recProtect = 0x0012, recPassword = 0x0013, recHeader = 0x0014, recFooter = 0x0015,
    recExternCount = 0x0016, recExternSheet = 0x0017, recWindowProtect = 0x0019,
    recSelection = 0x001D, recDateMode = 0x0022, recLeftMargin = 0x0026,
    recRightMargin = 0x0027, recTopMargin = 0x0028, recBottomMargin = 0x0029,
    recPrintHeaders = 0x002A, recPrintGridlines = 0x002B, recFont = 0x0031,
    recContinue = 0x003C, recWindow1 = 0x003D, recBackup = 0x0040, recCodePage = 0x0042,
    recColInfo = 0x007D, recGuts = 0x0080, recWsBool = 0x0081, recGridSet = 0x0082,
    recHCenter = 0x0083, recVCenter = 0x0084, recBoundSheet = 0x0085, recHideObj = 0x008D,
    recCountry = 0x008C, recPalette = 0x0092, recFnGroupCount = 0x009C, recSetup = 0x00A1,
    recBookBool = 0x00DA, recXf = 0x00E0, recSst = 0x00FC, recLabelSst = 0x00FD,
    recUsesElfs = 0x0160, recDsf = 0x0161, recTabId = 0x013D, recProt4Rev = 0x01AF,
    recRefreshAll = 0x01B7, recProt4RevPass = 0x01BC, recDimensions = 0x0200,
    recNumber = 0x0203, recLabel = 0x0204, recDefaultRowHeight = 0x0225,
    recWindow2 = 0x023E, recStyle = 0x0293, recBof4 = 0x0409, recFormat = 0x041E,
    recXf4 = 0x0443, recDefColWidth = 0x0055, recUncalced = 0x005E, recSaveRecalc = 0x005F,
    recWriteAccess = 0x005C,
};

// The largest record body writeRecord accepts for each version. The shared string table is split
// into CONTINUE records to stay within the BIFF8 limit.
constexpr int Biff8MaxBody = 8224;
constexpr int Biff5MaxBody = 2080;
// The last row and column index that checkCell accepts.
constexpr int MaxRow = 65535;
constexpr int MaxCol = 255;

// Little-endian body builder.
class Body
{
public:
    // Keeps the low 8 bits; u16 likewise keeps the low 16.
    Body &u8(unsigned v)
    {
        m_bytes.append(char(v & 0xFF));
        return *this;
    }
    Body &u16(unsigned v)
    {
        char x[2];
        qToLittleEndian(quint16(v), x);
        m_bytes.append(x, 2);
        return *this;
    }
    Body &u32(quint32 v)
    {
        char x[4];
        qToLittleEndian(v, x);
        m_bytes.append(x, 4);
        return *this;
    }
    Body &f64(double v)
    {
        char x[8];
        qToLittleEndian(v, x);
        m_bytes.append(x, 8);
        return *this;
    }
    Body &bytes(const QByteArray &v)
    {
        m_bytes.append(v);
        return *this;
    }
    // Appends the bytes spelled by a hex literal, two digits per byte.
    Body &hex(const char *h)
    {
        m_bytes.append(QByteArray::fromHex(h));
        return *this;
    }
    Body &zeros(int n)
    {
        m_bytes.append(QByteArray(n, '\0'));
        return *this;
    }
    // Lets a Body, even a temporary built in a call's argument, pass where a QByteArray is taken.
    // The reference lives as long as the Body, which is to the end of that full expression.
    operator const QByteArray &() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// True when any UTF-16 unit is above 0xFF, which a one-byte character cannot hold.
bool needsWideChars(const QString &s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Characters of a BIFF8 string: one byte each (option 0) or UTF-16LE (option 1).
QByteArray biff8Chars(QStringView s, bool wide)
{
    // Without `wide`, every unit is at most 0xFF, so its low byte is the character; with `wide`,
    // each unit becomes its low byte then its high byte.
    QByteArray out;
    out.reserve(s.size() * (wide ? 2 : 1));
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        if (wide)
            out.append(char(c.unicode() >> 8));
    }
    return out;
}

// BIFF8 string with a 16-bit (or 8-bit) length, the option byte and the characters.
QByteArray biff8String(const QString &s, bool lengthByte)
{
    // The length counts UTF-16 units, not bytes: "Lap1" gives 04 00, option 00 and four bytes,
    // while a name containing Ő (U+0150) switches the whole string to two bytes per unit. With
    // `lengthByte`, only the low 8 bits of the length are kept.
    const bool wide = needsWideChars(s);
    Body b;
    if (lengthByte)
        b.u8(unsigned(s.size()));
    else
        b.u16(unsigned(s.size()));
    b.u8(wide ? 1 : 0).bytes(biff8Chars(s, wide));
    return b;
}

// Texts of BIFF4 and BIFF5 files: the program's single-byte page, which
// CODEPAGE declares; a character outside it becomes '?'.
QByteArray singleByte(const QString &s)
{
    // Every BIFF4 and BIFF5 text goes through this, sheet names and format codes included, so byte
    // limits are checked after encoding.
    return encodeText(s, CodePage::Windows1250);
}

// The standard default palette of indices 8 to 63 (RGB); index 47 is the
// light grey E3E3E3 where other writers keep FFCC99.
constexpr quint32 DefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xE3E3E3,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

QString cellText(int row, int col)
{
    // A prefix such as "Cell R3,C2: ". writeString chops its last two characters so it can join
    // its own ": " text.
    return QStringLiteral("Cell R%1,C%2: ").arg(row).arg(col);
}

} // namespace

int excelPaletteIndex(XlsColor color)
{
    // Maps each XlsColor, in enum order, to an Excel palette index. Black and White take 8 and 9,
    // the first two entries of DefaultPalette (000000 and FFFFFF), and NoColor takes 64.
    static constexpr int map[65] = {
        8,                                                  // XlsColor::Black
        60, 59, 58, 56, 18, 62, 63, 16, 53, 19, 17, 21, 12,  // XlsColor::Color1 .. XlsColor::Color13
        54, 23, 10, 52, 50, 57, 49, 48, 20, 55, 14, 51, 13,  // XlsColor::Color14 .. XlsColor::Color26
        11, 15, 40, 61, 22, 45, 47, 43, 42, 41, 44, 46,      // XlsColor::Color27 .. XlsColor::Color38
        9,                                                   // XlsColor::White
        24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,  // XlsColor::Color40 .. XlsColor::Color55
        0, 65, 2, 3, 4, 5, 6, 1,                             // XlsColor::Color56 .. XlsColor::Color63
        64,                                                  // XlsColor::NoColor
    };
    const int i = int(color);
    // A value outside the enum's 65 also gives 64, which writeXfs treats as no fill.
    return i >= 0 && i <= 64 ? map[i] : 64;
}

XlsCellFormat &XlsCellFormats::add()
{
    // The name is "Format N", where N is the index the new format gets, the same index later
    // passed as formatIndex.
    XlsCellFormat f;
    f.name = QStringLiteral("Format %1").arg(m_items.size());
    m_items.push_back(f);
    return m_items.back();
}

// ---------------------------------------------------------------------------
// Dates and locale-dependent format codes.

double xlsDateSerial(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    // Days since 1899-12-30 plus the time as a fraction of a day: 2000-01-01 12:00 gives 36526.5.
    // Before the epoch the fraction is subtracted, moving away from zero: 1899-12-29 18:00 gives
    // -1 - 0.75 = -1.75.
    const double days = double(epoch.daysTo(dt.date()));
    const double fraction = double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
    return days >= 0 ? days + fraction : days - fraction;
}

QString excelDateTimeFormat(const QString &pattern)
{
    // Walks the program's pattern once. Text in ' or " quotes becomes double-quoted literal text,
    // and an unclosed quote runs to the end. '/' becomes DateSeparator, n or N becomes m, other
    // letters are lowercased, and anything else is copied. With DateSeparator '.', "YYYY/MM/DD
    // hh:nn" gives "yyyy.mm.dd hh:mm".
    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(c, i + 1);
            const QString text = pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            out += QLatin1Char('"') + text + QLatin1Char('"');
            i = end < 0 ? pattern.size() : end + 1;
            continue;
        }
        if (c == QLatin1Char('/'))
            out += DateSeparator;
        else if (c.toLower() == QLatin1Char('n'))  // the program's minutes
            out += QLatin1Char('m');
        else if (c.isLetter())
            out += c.toLower();
        else
            out += c;
        ++i;
    }
    return out;
}

namespace {

// The Windows currency patterns a locale's own formatting matches.
struct CurrencyPatterns {
    int positive;  // 0 to 3
    int negative;  // 0 to 15
};

CurrencyPatterns currencyPatterns(const QLocale &locale)
{
    // Formats 1 and -1 in the locale and reduces each to a shape: S for the symbol, one N for each
    // run of digits, one space for any run of spaces (no-break ones included), '-' for a minus,
    // and the parentheses. Other characters, such as a decimal comma, drop out. For a locale
    // writing "1 Ft" and "-1 Ft", the shapes are "N S" and "-N S", which give positive 3 and
    // negative 8.
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    auto shape = [&](double value) {
        const QString text = locale.toCurrencyString(value, symbol, 0);
        QString s;
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            // The symbol is matched before single characters, so its letters are never taken for
            // anything else.
            if (!symbol.isEmpty() && QStringView(text).mid(i).startsWith(symbol)) {
                s += QLatin1Char('S');
                i += symbol.size();
                continue;
            }
            if (c.isDigit()) {
                if (!s.endsWith(QLatin1Char('N')))
                    s += QLatin1Char('N');
            } else if (c.isSpace() || c.unicode() == 0x00A0 || c.unicode() == 0x202F) {
                if (!s.endsWith(QLatin1Char(' ')))
                    s += QLatin1Char(' ');
            } else if (c == QLatin1Char('-') || c.unicode() == 0x2212
                       || QString(c) == locale.negativeSign()) {
                s += QLatin1Char('-');
            } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
                s += c;
            }
            ++i;
        }
        return s.trimmed();
    };
    const QString pos = shape(1.0);
    const bool symbolFirst = pos.indexOf(QLatin1Char('S')) < pos.indexOf(QLatin1Char('N'));
    const bool spaced = pos.contains(QLatin1Char(' '));
    const int positive = symbolFirst ? (spaced ? 2 : 0) : (spaced ? 3 : 1);
    static const char *const negatives[16] = {
        "(SN)", "-SN", "S-N", "SN-", "(NS)", "-NS", "N-S", "NS-",
        "-N S", "-S N", "N S-", "S N-", "S -N", "N- S", "(S N)", "(N S)",
    };
    const QString neg = shape(-1.0);
    for (int k = 0; k < 16; ++k) {
        if (neg == QLatin1String(negatives[k]))
            return {positive, k};
    }
    // A negative shape that matches none of the 16 falls back to a pattern chosen by the positive
    // form's symbol position and spacing.
    return {positive, symbolFirst ? (spaced ? 9 : 1) : (spaced ? 8 : 5)};
}

} // namespace

QString excelCurrencyFormat(const QLocale &locale, const QString &number)
{
    QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    // A letter in a format code is a code of its own ("s" seconds, "e" exponent):
    // such a symbol is kept as quoted text.
    if (std::any_of(symbol.begin(), symbol.end(), [](QChar c) { return c.isLetter(); }))
        symbol = QLatin1Char('"') + symbol + QLatin1Char('"');
    // The two pattern indices pick one positive and one negative section, joined by ';' as Excel
    // separates them.
    const CurrencyPatterns p = currencyPatterns(locale);
    const QString &s = symbol;
    const QString &n = number;
    const QString positive[4] = {s + u' ' + n, n + u' ' + s, s + QStringLiteral("  ") + n, n + QStringLiteral("  ") + s};
    const QString negative[16] = {
        u'(' + s + n + u')', u'-' + s + n,        s + u'-' + n,         s + n + u'-',
        u'(' + n + s + u')', u'-' + n + s,        n + u'-' + s,         n + s + u'-',
        u'-' + n + u' ' + s, u'-' + s + u' ' + n, n + u' ' + s + u'-',  s + u' ' + n + u'-',
        s + QStringLiteral(" -") + n,       n + QStringLiteral("- ") + s,       u'(' + s + u' ' + n + u')', u'(' + n + u' ' + s + u')',
    };
    return positive[p.positive] + u';' + negative[p.negative];
}

// ---------------------------------------------------------------------------
// The writer.

XlsWriterBase::XlsWriterBase()
{
    // The list separator of the formula encoder: ';' where ',' is the decimal point.
    funcArgSeparator = QLocale().decimalPoint() == QStringLiteral(",") ? QStringLiteral(";")
                                                                       : QStringLiteral(",");
}

// A writer still open at destruction is written out by closeFile, unless an exception thrown since
// openFile is unwinding the stack, in which case abort drops the workbook. Counting against
// m_uncaughtAtOpen stops an exception already in flight at openFile from counting. A closeFile
// failure is also dropped with abort, because a destructor must not throw.
XlsWriterBase::~XlsWriterBase()
{
    if (!m_open)
        return;
    if (std::uncaught_exceptions() > m_uncaughtAtOpen) {
        abort();
        return;
    }
    try {
        closeFile();
    } catch (...) {
        abort();
    }
}

void XlsWriterBase::setXlsVersion(XlsVersion version)
{
    // The version decides every record written, so it stays fixed from openFile until close or
    // abort.
    if (m_open)
        throw XlsError(QStringLiteral("Version can not be changed while file is open"));
    m_version = version;
}

void XlsWriterBase::setReservedExtnamesSize(int size)
{
    // Sizes below 256 are ignored and the previous size is kept; startSheet caps the size at the
    // version's record limit.
    if (size < 256)
        return;
    m_reservedExtnamesSize = size;
}

int XlsWriterBase::maxBuffsize() const
{
    return m_version == XlsVersion::Biff8 ? Biff8MaxBody : Biff5MaxBody;
}

void XlsWriterBase::reset() noexcept
{
    // Drops all per-file state and leaves configuration such as fileName, sheets, formats and
    // version alone. squeeze also frees the stream's memory, which can hold a whole workbook.
    m_open = false;
    m_sheetIndex = -1;
    m_sheetOpen = false;
    m_stream.clear();
    m_stream.squeeze();
    m_boundSheetOffsets.clear();
    m_sstPosition = 0;
    m_sst.clear();
    m_sstIndex.clear();
    m_fonts.clear();
}

void XlsWriterBase::abort() noexcept
{
    reset();
}

void XlsWriterBase::writeRecord(QByteArray &target, quint16 number, const QByteArray &body)
{
    // The size check comes first, so an oversized body throws before onWriteData sees it. Each
    // record is a 16-bit number and a 16-bit body length, little endian, followed by the body, so
    // a WORD record takes 4 + 2 = 6 bytes. Taking a target lets the shared string table be built
    // apart from m_stream.
    if (body.size() > maxBuffsize())
        throw XlsError(QStringLiteral("Data size to large, max %1 bytes").arg(maxBuffsize()));
    if (onWriteData)
        onWriteData(number, body);
    Body head;
    head.u16(number).u16(unsigned(body.size()));
    target.append(static_cast<const QByteArray &>(head));
    target.append(body);
}

void XlsWriterBase::writeRecord(quint16 number, const QByteArray &body)
{
    writeRecord(m_stream, number, body);
}

void XlsWriterBase::writeWordRecord(quint16 number, quint16 value)
{
    writeRecord(number, Body().u16(value));
}

void XlsWriterBase::openFile()
{
    // All checks run before any state changes, so a failed open leaves an already open writer's
    // file untouched.
    for (const QString &name : sheets) {
        if (name.isEmpty())
            throw XlsError(QStringLiteral("Sheet Name is missing"));
    }
    if (m_open) {
        throw XlsError(m_version == XlsVersion::Biff4 ? QStringLiteral("File is already open")
                                         : QStringLiteral("File is allready open"));
    }
    if (fileName.trimmed().isEmpty())
        throw XlsError(QStringLiteral("Filename is missing"));
    if (m_version != XlsVersion::Biff4) {
        // The name's length is one byte in BOUNDSHEET; readers take at most 31.
        for (const QString &name : sheets) {
            if (name.size() > 31)
                throw XlsError(QStringLiteral("Sheet name longer than 31 characters: %1").arg(name));
        }
    }
    // reset clears whatever a previous file left behind. The exception count taken here is what
    // the destructor compares against.
    reset();
    m_uncaughtAtOpen = std::uncaught_exceptions();
    m_open = true;
    try {
        if (m_version == XlsVersion::Biff4) {
            writeBiff4Head();
        } else {
            // The distinct fonts of the formats, in order of first use; their positions give the
            // font indices that writeXfs uses.
            for (int i = 0; i < formats.count(); ++i) {
                if (std::find(m_fonts.begin(), m_fonts.end(), formats[i].font) == m_fonts.end())
                    m_fonts.push_back(formats[i].font);
            }
            writeGlobals();
            // Unless writeGlobalData is set, the first sheet is opened now. With it set, records
            // go into the workbook globals until the caller's first nextSheet.
            if (!writeGlobalData)
                nextSheet();
        }
    } catch (...) {
        // A failed open leaves the writer closed, so neither closeFile nor the destructor writes a
        // half-built file.
        reset();
        throw;
    }
}

void XlsWriterBase::writeBiff4Head()
{
    // BIFF4 writes a single worksheet with no workbook globals: its BOF, 21 fixed XF records and
    // an empty DIMENSIONS. Cells follow directly, all with XF 0, as xfIndex returns.
    writeRecord(recBof4, Body().u16(0x0400).u16(0x0010).u16(0).u16(0));
    static const char *const xfs[] = {
        "0000f5ff200000ce00000000", "0100f5ff20f400ce00000000", "0100f5ff20f400ce00000000",
        "0200f5ff20f400ce00000000", "0200f5ff20f400ce00000000",
    };
    for (const char *xf : xfs)
        writeRecord(recXf4, Body().hex(xf));
    for (int i = 0; i < 10; ++i)
        writeRecord(recXf4, Body().hex("0000f5ff20f400ce00000000"));
    for (const char *xf : {"00000100200000ce00000000", "0508f5ff20f800ce00000000",
                           "0506f5ff20f800ce00000000", "050cf5ff20f800ce00000000",
                           "050af5ff20f800ce00000000", "050df5ff20f800ce00000000"})
        writeRecord(recXf4, Body().hex(xf));
    writeRecord(recDimensions, Body().zeros(10));
}

void XlsWriterBase::writeGlobals()
{
    // The workbook globals: a BOF of type 0x0005, the book's settings, formats, XFs, fonts, styles
    // and palette, one BOUNDSHEET per sheet and, in BIFF8, the point where the shared string table
    // goes.
    const bool b8 = m_version == XlsVersion::Biff8;
    const int sheetCount = int(sheets.size());
    if (b8)
        writeRecord(0x0809, Body().u16(0x0600).u16(0x0005).u16(0).u16(1998).u32(0).u32(6));
    else
        writeRecord(0x0809, Body().u16(0x0500).u16(0x0005).u16(3515).u16(1998));

    auto window1 = [&] {
        writeRecord(recWindow1,
                    Body().u16(120).u16(120).u16(23820).u16(15720).u16(0x0038).u16(0).u16(0).u16(1).u16(600));
    };
    const quint16 protect = options.has(XlsSheetOption::Protected) ? 1 : 0;
    if (b8) {
        // WRITEACCESS names the user "X" and is padded with spaces to its fixed size.
        Body wa;
        wa.u16(1).u8(0).bytes("X");
        wa.bytes(QByteArray(112 - 4, ' '));
        writeRecord(recWriteAccess, wa);
        // 1200 declares the BIFF8 strings as UTF-16.
        writeWordRecord(recCodePage, 1200);
        writeWordRecord(recDsf, 0);
        Body tabs;
        // TABID lists the sheets' ids, 1 to n, in tab order.
        for (int i = 0; i < sheetCount; ++i)
            tabs.u16(unsigned(i + 1));
        writeRecord(recTabId, tabs);
        writeWordRecord(recFnGroupCount, 14);
        writeWordRecord(recWindowProtect, 0);
        writeWordRecord(recProtect, protect);
        writeWordRecord(recPassword, 0);
        writeWordRecord(recProt4Rev, 0);
        writeWordRecord(recProt4RevPass, 0);
        window1();
    } else {
        writeRecord(recWriteAccess, Body().u8(0).bytes(QByteArray(30, ' ')).u8(0));
        // The texts are Windows-1250 (Hungarian names), so that is the page declared.
        writeWordRecord(recCodePage, 1250);
        writeWordRecord(recFnGroupCount, 14);
        writeWordRecord(recExternCount, quint16(sheetCount));
        // BIFF5 lists each sheet once as an EXTERNSHEET: a length byte one above the name's byte
        // count, then 3, then the name.
        for (const QString &name : sheets) {
            const QByteArray bytes = singleByte(name);
            writeRecord(recExternSheet, Body().u8(unsigned(bytes.size() + 1)).u8(3).bytes(bytes));
        }
        writeWordRecord(recWindowProtect, 0);
        writeWordRecord(recProtect, protect);
        writeWordRecord(recPassword, 0);
        window1();
    }
    writeWordRecord(recBackup, 0);
    writeWordRecord(recHideObj, 0);
    writeWordRecord(recDateMode, 0);
    writeWordRecord(recPrecision, 1);
    writeWordRecord(recRefreshAll, 0);
    writeWordRecord(recBookBool, 0);
    writeFormats();
    writeXfs();
    writeFonts();
    writeStylesAndPalette();
    if (b8)
        writeWordRecord(recUsesElfs, 1);
    writeBoundSheets();
    if (b8) {
        writeRecord(recCountry, Body().u16(1).u16(1));
        // The shared string table is inserted here at close, once every string is known. The
        // offset is taken before the EOF that ends the globals.
        m_sstPosition = m_stream.size();
    }
}

void XlsWriterBase::writeFormats()
{
    const QLocale locale;
    // The long time format is everything after the first space of DateTimeFormatStr: "yyyy.mm.dd
    // hh:nn:ss" gives "hh:nn:ss". With no space, the fallback is used.
    QString longTime = DateTimeFormatStr.section(QLatin1Char(' '), 1);
    if (longTime.isEmpty())
        longTime = QStringLiteral("hh:nn:ss");
    // Codes 50 to 58 are written for every file, and writeXfs maps the text formats onto them.
    std::vector<std::pair<int, QString>> numberFormats = {
        {50, QStringLiteral("0.00")},
        {51, QStringLiteral("#,##0")},
        {52, QStringLiteral("#,##0.00")},
        {53, QStringLiteral("0.00%")},
        {54, excelCurrencyFormat(locale, QStringLiteral("#,##0"))},
        {55, excelCurrencyFormat(locale, QStringLiteral("#,##0.00"))},
        {56, excelDateTimeFormat(ShortDateFormat)},
        {57, excelDateTimeFormat(longTime)},
        {58, QStringLiteral("@")},
    };
    for (int i = 0; i < formats.count(); ++i) {
        // A user-defined format of cell format i gets code 59 + i, the same number writeXfs gives
        // it.
        if (formats[i].textFormat == XlsTextFormat::UserDefined)
            numberFormats.emplace_back(59 + i, formats[i].textFormatUser);
    }
    for (const auto &[index, text] : numberFormats) {
        Body b;
        b.u16(unsigned(index));
        if (m_version == XlsVersion::Biff8) {
            // BIFF8 counts the 255 in characters, BIFF5 in encoded bytes.
            if (text.size() > 255)
                throw XlsError(QStringLiteral("Format text longer than 255 characters: %1").arg(text));
            b.bytes(biff8String(text, false));
        } else {
            const QByteArray bytes = singleByte(text);
            if (bytes.size() > 255)
                throw XlsError(QStringLiteral("Format text longer than 255 bytes: %1").arg(text));
            b.u8(unsigned(bytes.size())).bytes(bytes);
        }
        writeRecord(recFormat, b);
    }
}

void XlsWriterBase::writeXfs()
{
    const bool b8 = m_version == XlsVersion::Biff8;
    // XF 0 is the Normal style and XFs 1 to 14 are further style XFs using the fonts listed. XF 15
    // below is the default cell XF, and cell format i follows as XF 16 + i, which is what xfIndex
    // returns.
    static const int defaultFonts[15] = {0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i) {
        Body b;
        b.u16(unsigned(defaultFonts[i])).u16(0).u16(0xFFF5);
        if (b8)
            b.u8(0x20).u8(0).u8(0).u8(i == 0 ? 0 : 0xF4).u32(0).u32(0).u16(0x20C0);
        else
            b.u16(i == 0 ? 0x0020 : 0xF420).u32(0x20C0).u32(0);
        writeRecord(recXf, b);
    }
    if (b8)
        writeRecord(recXf, Body().hex("000000000100200000000000000000000000c020"));
    else
        writeRecord(recXf, Body().hex("0000000001002000c020000000000000"));

    for (int i = 0; i < formats.count(); ++i) {
        const XlsCellFormat &f = formats[i];
        const int fontPos = int(std::find(m_fonts.begin(), m_fonts.end(), f.font) - m_fonts.begin());
        // Font index 4 is skipped, so BIFF8's four defaults put the first collected font at 5, and
        // BIFF5's six (0 to 3, 5 and 6) put it at 7.
        const int fontIndex = fontPos + (b8 ? 5 : 7);
        // General is code 0 and a user format is 59 + i; other text formats take their enum value
        // plus 49.
        const int numberFormat = f.textFormat == XlsTextFormat::General ? 0
                                 : f.textFormat == XlsTextFormat::UserDefined  ? 59 + i
                                                           : int(f.textFormat) + 49;
        unsigned protection = 0x0001;  // locked, as the default cell XF
        enum : unsigned { usedNumber = 0x01, usedFont = 0x02, usedAlign = 0x04, usedBorder = 0x08,
                          usedFill = 0x10, usedProtection = 0x20 };
        // `used` flags which attribute groups this XF sets itself rather than taking from its
        // style. Number, font and alignment are set for every cell format; protection, fill and
        // border are set only when given.
        unsigned used = usedNumber | usedFont | usedAlign;
        if (!f.protection.empty()) {
            protection = (f.protection.has(XlsProtection::Locked) ? 0x0001 : 0) | (f.protection.has(XlsProtection::Hidden) ? 0x0002 : 0);
            used |= usedProtection;
        }
        const unsigned align = unsigned(f.horizAlignment) | (f.wrapText ? 0x08u : 0u)
                               | (unsigned(f.vertAlignment) << 4);
        // Palette index 64 means no fill, written as pattern 0 with colour 64. Any other colour
        // gives a solid pattern in that colour.
        const int fill = excelPaletteIndex(f.cellColor);
        unsigned patternColour = 64;
        unsigned pattern = 0;
        if (fill != 64) {
            patternColour = unsigned(fill);
            pattern = 1;
            used |= usedFill;
        }
        // Every border given is a thin line (style 1) in palette colour 8, which is black in
        // DefaultPalette.
        const unsigned line = 1;
        const unsigned lineColour = 8;
        auto side = [&](XlsBorder b) { return f.border.has(b) ? line : 0u; };
        auto sideColour = [&](XlsBorder b) { return f.border.has(b) ? lineColour : 0u; };
        if (!f.border.empty())
            used |= usedBorder;

        Body b;
        b.u16(unsigned(fontIndex)).u16(unsigned(numberFormat)).u16(protection);
        if (b8) {
            // BIFF8 keeps the used flags in the top six bits of the fourth byte; BIFF5 keeps them
            // in bits 10 to 15 of the alignment word.
            b.u8(align).u8(0).u8(0).u8(used << 2);
            const bool diag = f.border.has(XlsBorder::Diagonal);
            b.u32(side(XlsBorder::Left) | side(XlsBorder::Right) << 4 | side(XlsBorder::Top) << 8 | side(XlsBorder::Bottom) << 12
                  | sideColour(XlsBorder::Left) << 16 | sideColour(XlsBorder::Right) << 23
                  | (diag ? 0xC0000000u : 0u));
            b.u32(sideColour(XlsBorder::Top) | sideColour(XlsBorder::Bottom) << 7 | (diag ? lineColour << 14 | line << 21 : 0u)
                  | pattern << 26);
            b.u16(patternColour | 65u << 7);
        } else {
            // BIFF5 has no diagonal lines.
            b.u16(align | used << 10);
            b.u32(patternColour | 65u << 7 | pattern << 16 | side(XlsBorder::Bottom) << 22 | sideColour(XlsBorder::Bottom) << 25);
            b.u32(side(XlsBorder::Top) | side(XlsBorder::Left) << 3 | side(XlsBorder::Right) << 6 | sideColour(XlsBorder::Top) << 9
                  | sideColour(XlsBorder::Left) << 16 | sideColour(XlsBorder::Right) << 23);
        }
        writeRecord(recXf, b);
    }
}

void XlsWriterBase::writeFonts()
{
    const bool b8 = m_version == XlsVersion::Biff8;
    auto write = [&](const XlsFont &f) {
        static const unsigned underline[5] = {0x00, 0x01, 0x02, 0x21, 0x22};
        Body b;
        // Height in twentieths of a point: size 10 gives 200.
        b.u16(unsigned(f.size * 20))
            // Bit 0 repeats the weight's bold: readers take it from there.
            .u16((f.style.has(XlsFontStyle::Bold) ? 0x01u : 0u) | (f.style.has(XlsFontStyle::Italic) ? 0x02u : 0u)
                 | (f.style.has(XlsFontStyle::StrikeOut) ? 0x08u : 0u))
            .u16(unsigned(excelPaletteIndex(f.color)))
            .u16(f.style.has(XlsFontStyle::Bold) ? 700 : 400)
            .u16(0)
            .u8(underline[int(f.underline)])
            .u8(0)
            .u8(unsigned(f.charset))
            .u8(0);
        // BIFF8 names are stored as UTF-16 with option 1, at most 255 units; BIFF5 names are
        // stored as encoded bytes, at most 255.
        if (b8) {
            const QString name = f.name.left(255);
            b.u8(unsigned(name.size())).u8(1);
            for (QChar c : name)
                b.u16(c.unicode());
        } else {
            const QByteArray name = singleByte(f.name).left(255);
            b.u8(unsigned(name.size())).bytes(name);
        }
        writeRecord(recFont, b);
    };
    // Font index 4 does not exist in these formats: the defaults fill 0 to 3
    // (and 5, 6 in BIFF5), the formats' fonts follow.
    for (int i = 0; i < (b8 ? 4 : 6); ++i)
        write(font);
    for (const XlsFont &f : m_fonts)
        write(f);
}

void XlsWriterBase::writeStylesAndPalette()
{
    // Six built-in STYLE records, then a PALETTE of 56 entries, each written as red, green, blue
    // and a zero byte.
    for (const char *style : {"108003ff", "118006ff", "128004ff", "138007ff", "008000ff", "148005ff"})
        writeRecord(recStyle, Body().hex(style));
    Body palette;
    palette.u16(56);
    for (quint32 rgb : DefaultPalette)
        palette.u8(rgb >> 16).u8(rgb >> 8).u8(rgb).u8(0);
    palette.u8(0x8B).u8(0xC0);
    writeRecord(recPalette, palette);
}

void XlsWriterBase::writeBoundSheets()
{
    for (const QString &name : sheets) {
        // The stream offset of this record's 32-bit sheet-position field, 4 bytes past the record
        // header. It is written as 0 and filled in by nextSheet when the sheet's BOF is written.
        m_boundSheetOffsets.push_back(m_stream.size() + 4);
        Body b;
        b.u32(0).u8(0).u8(0);
        if (m_version == XlsVersion::Biff8) {
            b.bytes(biff8String(name, true));
        } else {
            const QByteArray bytes = singleByte(name);
            b.u8(unsigned(bytes.size())).bytes(bytes);
        }
        writeRecord(recBoundSheet, b);
    }
}

void XlsWriterBase::nextSheet()
{
    if (!m_open)
        throw XlsError(QStringLiteral("Call to NextSheet without OpenFile"));
    // BIFF4 has its single sheet from openFile onward, so there is no next one.
    if (m_version == XlsVersion::Biff4 || m_sheetIndex + 1 >= sheets.size())
        throw XlsError(QStringLiteral("Sheet index out of range"));
    // finishSheet closes the previous sheet, and the EOF that follows ends it; on the first call,
    // that EOF ends the workbook globals instead.
    if (m_sheetOpen)
        finishSheet();
    writeRecord(recEof, {});
    ++m_sheetIndex;
    // This sheet's BOUNDSHEET receives the stream position where its BOF is about to go. In BIFF8,
    // closeFile later shifts it past the inserted shared string table.
    qToLittleEndian(quint32(m_stream.size()),
                    m_stream.data() + m_boundSheetOffsets.at(std::size_t(m_sheetIndex)));
    startSheet();
}

void XlsWriterBase::startSheet()
{
    const bool b8 = m_version == XlsVersion::Biff8;
    // BOF of type 0x0010, a worksheet.
    if (b8)
        writeRecord(0x0809, Body().u16(0x0600).u16(0x0010).u16(0).u16(1998).u32(0).u32(6));
    else
        writeRecord(0x0809, Body().u16(0x0500).u16(0x0010).u16(3515).u16(1998));
    m_sheetOpen = true;
    writeWordRecord(recUncalced, 0);
    writeWordRecord(recCalcMode, 1);
    writeWordRecord(recCalcCount, 100);
    writeWordRecord(recRefMode, 1);
    writeWordRecord(recIteration, 0);
    writeRecord(recDelta, Body().f64(0.001));
    writeWordRecord(recSaveRecalc, 1);
    writeWordRecord(recPrintHeaders, 0);
    writeWordRecord(recPrintGridlines, 0);
    writeWordRecord(recGridSet, 1);
    writeRecord(recGuts, Body().zeros(8));
    writeRecord(recDefaultRowHeight, Body().u16(0).u16(255));
    writeRecord(recCountry, Body().u16(1).u16(1));
    writeWordRecord(recWsBool, 0x04C1);
    writeRecord(recHeader, {});
    writeRecord(recFooter, {});
    writeWordRecord(recHCenter, 0);
    writeWordRecord(recVCenter, 0);
    const std::pair<quint16, double> margins[] = {
        {recLeftMargin, pageSetup.marginLeft},
        {recRightMargin, pageSetup.marginRight},
        {recTopMargin, pageSetup.marginTop},
        {recBottomMargin, pageSetup.marginBottom},
    };
    for (const auto &[number, inches] : margins) {
        // A negative margin writes no record, leaving the reader's default.
        if (inches >= 0)
            writeRecord(number, Body().f64(inches));
    }
    const EnumSet<XlsPageOption> &o = pageSetup.options;
    const unsigned options = (o.has(XlsPageOption::LeftToRight) ? 0x01u : 0u) | (o.has(XlsPageOption::Portrait) ? 0x02u : 0u)
                             | (o.has(XlsPageOption::NoColor) ? 0x08u : 0u) | (o.has(XlsPageOption::DraftQuality) ? 0x10u : 0u)
                             | (o.has(XlsPageOption::PrintNotes) ? 0x20u : 0u);
    writeRecord(recSetup, Body()
                              .u16(0)
                              .u16(unsigned(pageSetup.scalingFactor))
                              .u16(unsigned(pageSetup.startingPage))
                              .u16(1)
                              .u16(1)
                              .u16(options)
                              .u16(51794)
                              .u16(18)
                              .f64(pageSetup.headerMargin)
                              .f64(pageSetup.footerMargin)
                              .u16(unsigned(pageSetup.copies)));
    writeWordRecord(recExternCount, 1);
    writeRecord(recExternSheet, Body().u8(1).u8(2));
    // Room for the sheet's external names; none are ever defined, so it stays
    // zeros (readers take record 0 as an old DIMENSIONS and skip it).
    writeRecord(recReserved, Body().zeros(std::min(m_reservedExtnamesSize, maxBuffsize())));
    writeWordRecord(recDefColWidth, 8);
    // Only BIFF8 writes DIMENSIONS, always for rows 0 to 1 and columns 0 to 1, whatever cells are
    // written.
    if (b8)
        writeRecord(recDimensions, Body().u32(0).u32(1).u16(0).u16(1).u16(0));
}

void XlsWriterBase::finishSheet()
{
    const bool b8 = m_version == XlsVersion::Biff8;
    // BIFF5 repeats WINDOW1 in each sheet; BIFF8 has it only in the globals.
    if (!b8)
        writeRecord(recWindow1,
                    Body().u16(120).u16(120).u16(23820).u16(15720).u16(0x0038).u16(0).u16(0).u16(1).u16(600));
    // WINDOW2 flags: sheet 0 differs from the others by 0x0200, and gridlines and headings follow
    // `options`.
    const unsigned flags = (m_sheetIndex == 0 ? 0x06B0u : 0x04B0u) | (options.has(XlsSheetOption::Gridlines) ? 0x0002u : 0u)
                           | (options.has(XlsSheetOption::RowColHeadings) ? 0x0004u : 0u);
    writeRecord(recWindow2, Body().u16(flags).zeros(b8 ? 16 : 8));
    // SELECTION puts the active cell at A1 and selects just that cell.
    writeRecord(recSelection, Body().u8(3).u16(0).u16(0).u16(0).u16(1).u16(0).u16(0).u8(0).u8(0));
    m_sheetOpen = false;
}

int XlsWriterBase::xfIndex(int formatIndex) const
{
    // BIFF4 cells all use XF 0. A negative index gives the default cell XF 15, and format i gives
    // 16 + i, so format 2 is XF 18.
    if (m_version == XlsVersion::Biff4)
        return 0;
    if (formatIndex < 0)
        return 15;
    if (formatIndex >= formats.count())
        throw XlsError(QStringLiteral("FormatIndex %1 names no cell format").arg(formatIndex));
    return formatIndex + 16;
}

void XlsWriterBase::checkCell(int col, int row) const
{
    if (!m_open)
        throw XlsError(QStringLiteral("Can not write cells when file is closed"));
    // Row 65536 or column 256 throws, with a message starting "Cell R65536,C0: ".
    if (row < 0 || row > MaxRow || col < 0 || col > MaxCol)
        throw XlsError(cellText(row, col) + QStringLiteral("outside the sheet (rows 0 to %1, columns 0 to %2)")
                                                .arg(MaxRow)
                                                .arg(MaxCol));
}

void XlsWriterBase::writeNumber(int col, int row, int formatIndex, double value)
{
    checkCell(col, row);
    const int xf = xfIndex(formatIndex);
    writeRecord(recNumber, Body().u16(unsigned(row)).u16(unsigned(col)).u16(unsigned(xf)).f64(value));
}

void XlsWriterBase::writeString(int col, int row, int formatIndex, const QString &s)
{
    checkCell(col, row);
    // An empty text writes no record, so the cell stays blank.
    if (s.isEmpty())
        return;
    const int xf = xfIndex(formatIndex);
    Body b;
    b.u16(unsigned(row)).u16(unsigned(col)).u16(unsigned(xf));
    if (m_version == XlsVersion::Biff8) {
        // The limit counts UTF-16 units.
        if (s.size() > 32767)
            throw XlsError(cellText(row, col).chopped(2) + QStringLiteral(": String length more than 32767 bytes"));
        // Each distinct text is stored once in the shared string table, and cells refer to it by
        // index: "a", "b", "a" give indices 0, 1, 0. The table itself is written by closeFile.
        auto it = m_sstIndex.constFind(s);
        quint32 index;
        if (it == m_sstIndex.constEnd()) {
            index = quint32(m_sst.size());
            m_sstIndex.insert(s, index);
            m_sst.append(s);
        } else {
            index = *it;
        }
        writeRecord(recLabelSst, b.u32(index));
    } else {
        // BIFF5 writes the text into the LABEL record itself, with a 16-bit byte count, so its
        // limit is 255 encoded bytes.
        const QByteArray bytes = singleByte(s);
        if (bytes.size() > 255)
            throw XlsError(cellText(row, col).chopped(2) + QStringLiteral(": String length more than 255 bytes"));
        writeRecord(recLabel, b.u16(unsigned(bytes.size())).bytes(bytes).u8(0));
    }
}

QString XlsWriterBase::fittingCellText(const QString &s) const
{
    // Returns `s` cut to what writeString accepts: 32767 UTF-16 units in BIFF8, or 255 encoded
    // bytes otherwise.
    const bool b8 = m_version == XlsVersion::Biff8;
    const qsizetype limit = b8 ? 32767 : 255;
    const auto size = [&](const QString &t) { return b8 ? t.size() : singleByte(t).size(); };
    if (size(s) <= limit)
        return s;
    // Each character takes at least one byte: start from `limit` of them.
    QString cut = s.left(limit);
    // Drops characters from the end while the text is still too long or would end on the first
    // half of a surrogate pair. A 40000-unit BIFF8 text keeps 32767 units, or 32766 if unit 32767
    // is a high surrogate.
    while (!cut.isEmpty() && (size(cut) > limit || cut.back().isHighSurrogate()))
        cut.chop(1);
    return cut;
}

void XlsWriterBase::setColWidth(int firstCol, int lastCol, int formatIndex, int width)
{
    // Both columns are checked with row 0, which tests only the column range and that the file is
    // open.
    checkCell(firstCol, 0);
    checkCell(lastCol, 0);
    if (lastCol < firstCol || width < 0 || width > 0xFFFF)
        throw XlsError(QStringLiteral("Column width %1 for columns %2 to %3 can not be stored")
                           .arg(width)
                           .arg(firstCol)
                           .arg(lastCol));
    const int xf = xfIndex(formatIndex);
    writeRecord(recColInfo, Body()
                                .u16(unsigned(firstCol))
                                .u16(unsigned(lastCol))
                                .u16(unsigned(width))
                                .u16(unsigned(xf))
                                .u16(0)
                                .u8(0));
}

QByteArray XlsWriterBase::sharedStringTable()
{
    std::vector<QByteArray> pieces;
    // The first piece starts with the total and unique string counts, both m_sst's size because
    // each text appears once. pieceStart marks that header, so a string moves to a new piece only
    // when the current piece already holds other strings.
    QByteArray piece = Body().u32(quint32(m_sst.size())).u32(quint32(m_sst.size()));
    qsizetype pieceStart = piece.size();
    for (const QString &s : std::as_const(m_sst)) {
        const bool wide = needsWideChars(s);
        const int charSize = wide ? 2 : 1;
        const char option = wide ? 1 : 0;
        // A string whose length, option byte and characters would overflow the piece starts a new
        // piece if the current one already holds strings. A string too long for any piece is split
        // below instead.
        if (piece.size() + 3 + s.size() * charSize > Biff8MaxBody && piece.size() > pieceStart) {
            pieces.push_back(piece);
            piece.clear();
            pieceStart = 0;
        }
        piece.append(Body().u16(unsigned(s.size())).u8(unsigned(option)));
        qsizetype done = 0;
        for (;;) {
            // Takes as many characters as the piece has room for. Each CONTINUE that resumes a
            // string starts with the option byte again, so readers know the character size.
            qsizetype take = std::min<qsizetype>((Biff8MaxBody - piece.size()) / charSize, s.size() - done);
            // Never part a surrogate pair.
            if (done + take < s.size() && take > 0 && s[done + take - 1].isHighSurrogate())
                --take;
            piece.append(biff8Chars(QStringView(s).mid(done, take), wide));
            done += take;
            if (done == s.size())
                break;
            pieces.push_back(piece);
            piece = QByteArray(1, option);
            pieceStart = 0;
        }
    }
    pieces.push_back(piece);
    QByteArray records;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        writeRecord(records, i == 0 ? recSst : recContinue, pieces[i]);
    return records;
}

void XlsWriterBase::closeFile()
{
    if (!m_open)
        return;
    QByteArray file;
    try {
        // BIFF4 ends its single sheet and writes the stream itself as the file, with no compound
        // file.
        if (m_version == XlsVersion::Biff4) {
            writeRecord(recWindow1, Body().u16(120).u16(45).u16(6450).u16(5565).u16(0));
            const unsigned flags = 0x00B0 | (options.has(XlsSheetOption::Gridlines) ? 0x0002u : 0u)
                                   | (options.has(XlsSheetOption::RowColHeadings) ? 0x0004u : 0u);
            writeRecord(recWindow2, Body().u16(flags).u16(0).u16(0).zeros(4));
            writeRecord(recEof, {});
            file = m_stream;
        } else {
            // Every sheet not yet reached is started now, so each BOUNDSHEET gets its offset and
            // every named sheet is written, even an empty one.
            while (m_sheetIndex + 1 < sheets.size())
                nextSheet();
            if (m_sheetOpen)
                finishSheet();
            if (m_version == XlsVersion::Biff8) {
                const QByteArray sst = sharedStringTable();
                // The table goes into the globals at m_sstPosition. The BOUNDSHEET fields lie
                // before that point, so they stay where they were, and each offset grows by the
                // table's size because every sheet moves by it.
                m_stream.insert(m_sstPosition, sst);
                for (qsizetype at : m_boundSheetOffsets) {
                    char *field = m_stream.data() + at;  // before the inserted table
                    qToLittleEndian(qFromLittleEndian<quint32>(field) + quint32(sst.size()), field);
                }
            }
            // This EOF ends the last sheet.
            writeRecord(recEof, {});
            file = compoundFileWithStream(m_version == XlsVersion::Biff8 ? QStringLiteral("Workbook") : QStringLiteral("Book"),
                                          m_stream);
        }
        // QSaveFile writes to a temporary file and replaces fileName only on commit, so a failure
        // leaves any earlier file as it was.
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly))
            throw XlsError(QStringLiteral("Can not create %1: %2").arg(fileName, out.errorString()));
        if (out.write(file) != file.size() || !out.commit())
            throw XlsError(QStringLiteral("Can not write %1: %2").arg(fileName, out.errorString()));
    } catch (...) {
        // Success and failure both reset, so the writer is closed either way and can be opened
        // again.
        reset();
        throw;
    }
    reset();
}

// ---------------------------------------------------------------------------

XlsAbortGuard::XlsAbortGuard(XlsWriterBase &writer)
    : m_writer(writer), m_uncaught(std::uncaught_exceptions())
{
}

// Aborts the writer only when an exception thrown after the guard was made is unwinding. abort
// closes the writer, so its destructor then writes nothing.
XlsAbortGuard::~XlsAbortGuard()
{
    if (std::uncaught_exceptions() > m_uncaught)
        m_writer.abort();
}

} // namespace sirmon
