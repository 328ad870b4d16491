// Excel spreadsheet files without a spreadsheet program: a BIFF4 worksheet, or a
// BIFF5 or BIFF8 workbook in a compound file.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <initializer_list>
#include <vector>

namespace sirmon {

// Every check of the writer raises this, with the text a user is shown.
class XlsError : public std::exception
{
public:
    explicit XlsError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A set of enumeration values, as the component's published properties hold them.
template <class E>
class EnumSet
{
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values)
    {
        for (E v : values)
            m_bits |= 1u << unsigned(v);
    }
    constexpr bool has(E v) const { return m_bits & (1u << unsigned(v)); }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr EnumSet &operator+=(E v)
    {
        m_bits |= 1u << unsigned(v);
        return *this;
    }
    constexpr bool operator==(const EnumSet &) const = default;

private:
    unsigned m_bits = 0;
};

enum class XlsVersion { Biff4, Biff5, Biff8 };
enum class XlsTextFormat {
    General, TwoDecimals, Thousands, ThousandsTwoDecimals, Percent, Currency, CurrencyTwoDecimals,
    Date, Time, Text, UserDefined
};
// A colour by its place in the palette order below (excelPaletteIndex maps it).
enum class XlsColor {
    Black = 0, Color1, Color2, Color3, Color4, Color5, Color6, Color7, Color8, Color9, Color10, Color11,
    Color12, Color13, Color14, Color15, Color16, Color17, Color18, Color19, Color20, Color21, Color22,
    Color23, Color24, Color25, Color26, Color27, Color28, Color29, Color30, Color31, Color32, Color33,
    Color34, Color35, Color36, Color37, Color38, White = 39, Color40, Color41, Color42, Color43, Color44,
    Color45, Color46, Color47, Color48, Color49, Color50, Color51, Color52, Color53, Color54, Color55,
    Color56, Color57, Color58, Color59, Color60, Color61, Color62, Color63, NoColor = 64
};
// The alignments' values are the numbers a cell format record holds.
enum class XlsHAlignment {
    General = 0, Left = 1, Center = 2, Right = 3, Fill = 4, Justify = 5, CenterAcross = 6
};
enum class XlsVAlignment { Top = 0, Center = 1, Bottom = 2, Justify = 3 };
enum class XlsBorder { Left, Top, Right, Bottom, Diagonal };
enum class XlsProtection { Locked, Hidden };
enum class XlsFontStyle { Bold, Italic, StrikeOut };
enum class XlsScript { Normal, Superscript, Subscript };
enum class XlsUnderline { None, Single, Double, SingleAccounting, DoubleAccounting };
enum class XlsSheetOption { Gridlines, RowColHeadings, Protected };
enum class XlsPageOption {
    LeftToRight, Portrait, NoColor, DraftQuality, PrintNotes
};

// The palette index of a colour; XlsColor::NoColor is 64 (no fill).
int excelPaletteIndex(XlsColor color);

struct XlsFont {
    QString name = QStringLiteral("Arial");
    int size = 10;  // points
    EnumSet<XlsFontStyle> style;
    XlsColor color = XlsColor::Black;
    int charset = 0;
    XlsScript subSuperScript = XlsScript::Normal;
    XlsUnderline underline = XlsUnderline::None;
    bool operator==(const XlsFont &) const = default;
};

struct XlsCellFormat {
    QString name;
    XlsFont font;
    XlsTextFormat textFormat = XlsTextFormat::General;
    QString textFormatUser;  // the format text of XlsTextFormat::UserDefined
    bool wrapText = false;
    XlsColor cellColor = XlsColor::NoColor;
    EnumSet<XlsProtection> protection;
    XlsHAlignment horizAlignment = XlsHAlignment::General;
    XlsVAlignment vertAlignment = XlsVAlignment::Top;
    EnumSet<XlsBorder> border;
};

class XlsCellFormats
{
public:
    // A new format named "Format " + its index.
    XlsCellFormat &add();
    int count() const { return int(m_items.size()); }
    XlsCellFormat &operator[](int i) { return m_items.at(std::size_t(i)); }
    const XlsCellFormat &operator[](int i) const { return m_items.at(std::size_t(i)); }
    void clear() { m_items.clear(); }

private:
    std::vector<XlsCellFormat> m_items;
};

struct XlsPageSetup {
    int copies = 0;
    EnumSet<XlsPageOption> options{XlsPageOption::Portrait};
    int scalingFactor = 46;
    int startingPage = 1;
    double headerMargin = 0;
    double footerMargin = 0;
    // Inches; a negative margin is not written.
    double marginLeft = -1;
    double marginRight = -1;
    double marginTop = -1;
    double marginBottom = -1;
};

// Runs before a record is written, with its number and body.
using XlsRecordHook = std::function<void(quint16 number, QByteArrayView body)>;

// Callers set fileName, call openFile, write cells and call closeFile. The
// workbook is built in memory and written once at closeFile, so a file appears
// only complete; abort() (or an exception through XlsAbortGuard) drops it.
class XlsWriterBase
{
public:
    XlsWriterBase();
    // Finishes a file still open, as closeFile does, unless an exception is
    // unwinding the stack: then the file is dropped. Never throws.
    virtual ~XlsWriterBase();
    XlsWriterBase(const XlsWriterBase &) = delete;
    XlsWriterBase &operator=(const XlsWriterBase &) = delete;

    XlsVersion xlsVersion() const { return m_version; }
    void setXlsVersion(XlsVersion version);
    int reservedExtnamesSize() const { return m_reservedExtnamesSize; }
    // Values below 256 are ignored; larger ones are cut to maxBuffsize.
    void setReservedExtnamesSize(int size);
    bool fileIsOpen() const { return m_open; }
    // The largest record body: 2,080 bytes in BIFF4 and BIFF5, 8,224 in BIFF8.
    int maxBuffsize() const;
    // Number of sheets started − 1.
    int sheetIndex() const { return m_sheetIndex; }

    QString fileName;
    QStringList sheets{QStringLiteral("Sheet1")};
    XlsFont font;
    XlsCellFormats formats;
    EnumSet<XlsSheetOption> options{XlsSheetOption::Gridlines, XlsSheetOption::RowColHeadings};
    XlsPageSetup pageSetup;
    bool writeGlobalData = false;
    bool recalcFormulas = true;
    QString trueText = QStringLiteral("TRUE");
    QString falseText = QStringLiteral("FALSE");
    QString funcArgSeparator;
    XlsRecordHook onWriteData;

    void openFile();
    void nextSheet();
    void writeNumber(int col, int row, int formatIndex, double value);
    void writeString(int col, int row, int formatIndex, const QString &s);
    // The longest start of `s` that a text cell of this file holds (255
    // bytes in an Excel 5 file, 32767 UTF-16 units in an Excel 97 one),
    // never cut inside a character.
    QString fittingCellText(const QString &s) const;
    void setColWidth(int firstCol, int lastCol, int formatIndex, int width);
    void closeFile();
    // Drops the workbook being written: nothing is written, the writer is closed.
    void abort() noexcept;

private:
    void writeRecord(quint16 number, const QByteArray &body);
    void writeRecord(QByteArray &target, quint16 number, const QByteArray &body);
    void writeWordRecord(quint16 number, quint16 value);
    void writeBiff4Head();
    void writeGlobals();
    void writeFormats();
    void writeXfs();
    void writeFonts();
    void writeStylesAndPalette();
    void writeBoundSheets();
    void startSheet();
    void finishSheet();
    int xfIndex(int formatIndex) const;
    void checkCell(int col, int row) const;
    QByteArray sharedStringTable();
    void reset() noexcept;

    XlsVersion m_version = XlsVersion::Biff5;
    int m_reservedExtnamesSize = 256;
    bool m_open = false;
    int m_uncaughtAtOpen = 0;
    int m_sheetIndex = -1;
    bool m_sheetOpen = false;
    QByteArray m_stream;
    std::vector<qsizetype> m_boundSheetOffsets;  // stream positions of the offset fields
    qsizetype m_sstPosition = 0;
    QStringList m_sst;
    QHash<QString, quint32> m_sstIndex;
    std::vector<XlsFont> m_fonts;
};

class XlsWriter : public XlsWriterBase
{
};

// Drops the writer's open file when the scope is left by an exception:
//     xls.openFile(); XlsAbortGuard guard(xls); ...; xls.closeFile();
class XlsAbortGuard
{
public:
    explicit XlsAbortGuard(XlsWriterBase &writer);
    ~XlsAbortGuard();
    XlsAbortGuard(const XlsAbortGuard &) = delete;
    XlsAbortGuard &operator=(const XlsAbortGuard &) = delete;

private:
    XlsWriterBase &m_writer;
    int m_uncaught;
};

// A spreadsheet date: days since 1899-12-30, the time of day as the fraction.
double xlsDateSerial(const QDateTime &dt);

// A date pattern of the program's letters (yyyy mm dd hh nn ss, '/' the date
// separator) as a spreadsheet format code.
QString excelDateTimeFormat(const QString &pattern);

// The currency format of a locale around `number` ("#,##0" or "#,##0.00"):
// positive part, ';', negative part. The locale's own formatting of 1 and -1
// (QLocale::toCurrencyString) is matched to the Windows pattern numbers: the
// positive one by the symbol's side and whether a blank parts it from the
// number (before: 0 joined, 2 parted; after: 1 joined, 3 parted), the negative
// one by its exact shape among the sixteen, e.g. "($1)" 0, "-$1" 1, "-1 Ft" 8,
// "(€ 1)" 14; an unknown shape takes "-" before it all (1, 5, 8 or 9). Each
// number is then written as that pattern's text. A symbol holding a letter is
// quoted, so that no letter of it is read as a format code.
QString excelCurrencyFormat(const QLocale &locale, const QString &number);

} // namespace sirmon
