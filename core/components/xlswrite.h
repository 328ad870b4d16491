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

enum TXLSVersion { xls40, xls50, xls97 };
enum TTextFormat {
    tfGeneral, tf2Dec, tf0Dec1000, tf2Dec1000, tfPercent, tfCurrency0Dec, tfCurrency2Dec,
    tfDate, tfTime, tfText, tfUser
};
enum TExcelColor {
    xcBlack, xc1, xc2, xc3, xc4, xc5, xc6, xc7, xc8, xc9, xc10, xc11, xc12, xc13, xc14, xc15, xc16,
    xc17, xc18, xc19, xc20, xc21, xc22, xc23, xc24, xc25, xc26, xc27, xc28, xc29, xc30, xc31, xc32,
    xc33, xc34, xc35, xc36, xc37, xc38, xcWhite, xc40, xc41, xc42, xc43, xc44, xc45, xc46, xc47,
    xc48, xc49, xc50, xc51, xc52, xc53, xc54, xc55, xc56, xc57, xc58, xc59, xc60, xc61, xc62, xc63,
    xcNoColor
};
enum TCellHorizAlignment {
    chaGeneral, chaLeft, chaCenter, chaRight, chaFill, chaJustify, chaCenterAcross
};
enum TCellVertAlignment { cvaTop, cvaCenter, cvaBottom, cvaJustify };
enum TCellBorder { cbLeft, cbTop, cbRight, cbBottom, cbDiag };
enum TCellProtection { cpLocked, cpHidden };
enum TExcelFontStyle { xfsBold, xfsItalic, xfsStrikeOut };
enum TExcelSubSuperscript { xssNone, xssSuperscript, xssSubscript };
enum TExcelUnderline { xulNone, xulSingle, xulDouble, xulSingleAccount, xulDoubleAccount };
enum TSheetOption { soGridlines, soRowColHeadings, soProtected };
enum TPageSetupOption {
    psoLeftToRight, psoPortrait, psoNoColor, psoDraftQuality, psoPrintNotes
};

// The palette index of a colour; xcNoColor is 64 (no fill).
int excelPaletteIndex(TExcelColor color);

struct XlsFont {
    QString name = QStringLiteral("Arial");
    int size = 10;  // points
    EnumSet<TExcelFontStyle> style;
    TExcelColor color = xcBlack;
    int charset = 0;
    TExcelSubSuperscript subSuperScript = xssNone;
    TExcelUnderline underline = xulNone;
    bool operator==(const XlsFont &) const = default;
};

struct XlsCellFormat {
    QString name;
    XlsFont font;
    TTextFormat textFormat = tfGeneral;
    QString textFormatUser;  // the format text of tfUser
    bool wrapText = false;
    TExcelColor cellColor = xcNoColor;
    EnumSet<TCellProtection> protection;
    TCellHorizAlignment horizAlignment = chaGeneral;
    TCellVertAlignment vertAlignment = cvaTop;
    EnumSet<TCellBorder> border;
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
    EnumSet<TPageSetupOption> Options{psoPortrait};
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
using TRecordEvent = std::function<void(quint16 number, QByteArrayView body)>;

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

    TXLSVersion xlsVersion() const { return m_version; }
    void setXLSVersion(TXLSVersion version);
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
    EnumSet<TSheetOption> Options{soGridlines, soRowColHeadings};
    XlsPageSetup pageSetup;
    bool writeGlobalData = false;
    bool recalcFormulas = true;
    QString strTRUE = QStringLiteral("TRUE");
    QString strFALSE = QStringLiteral("FALSE");
    QString funcArgSeparator;
    TRecordEvent onWriteData;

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

    TXLSVersion m_version = xls50;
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
