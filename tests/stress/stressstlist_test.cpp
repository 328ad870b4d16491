// The review's ST list as a text file (exact bytes) and as a spreadsheet read
// back by xlrd; the name decides which, a failure leaves nothing behind.
#include "core/spreadsheet/xlsinstances.h"
#include "core/datefmt.h"
#include "core/texttables.h"
#include "stress/stressstlist.h"
#include "tests/support/xlscheck.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// The fourteen column titles, in the order the text header and the spreadsheet's title row (row 3)
// must show them.
const QStringList Titles{"min:sec", "HR", "I", "II", "III", "AVR", "AVF", "AVL", "V1", "V2", "V3", "V4", "V5", "V6"};

// Two data rows as strings padded with leading spaces, in the same column order as Titles; the
// text form writes them unchanged, while the spreadsheet test expects numbers and a time.
StListTable table()
{
    StListTable t;
    t.titles = Titles;
    t.rows.push_back({"0:00", "72", "  0.25", " -0.50", "  0.00", "  1.00", "  0.10", "  0.20", "  0.30",
                      "  0.40", "  0.50", "  0.60", "  0.70", " -1.25"});
    t.rows.push_back({"0:10", "75", "  0.30", " -0.45", "  0.05", "  1.05", "  0.15", "  0.25", "  0.35",
                      "  0.45", "  0.55", "  0.65", "  0.75", " -1.20"});
    return t;
}

// The names carry stray spaces at both ends; the spreadsheet test expects them trimmed and joined
// by one space, as "Árvíztűrő Tükörfúró".
const StListHeader Patient{QStringLiteral("Árvíztűrő "), QStringLiteral(" Tükörfúró "),
                           QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a comparison fails instead of the test
    // stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Looks only at the first four bytes, and a missing file never matches.
bool isCompoundFile(const QString &path) { return readAll(path).startsWith("\xD0\xCF\x11\xE0"); }

// Reads the JSON from xlrdCheck as first sheet, then cells[row][col]; an index out of range gives
// an empty object, whose fields read as empty, 0 or false.
QJsonObject cell(const QJsonObject &book, int col, int row)
{
    return book["sheets"].toArray().at(0).toObject()["cells"].toArray().at(row).toArray().at(col).toObject();
}

class StListFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both resets run before each test, so the expected bytes do not depend on what earlier
        // tests set.
        resetTextTables();
        resetDateFormats();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    bool save(const QString &name, const StListTable &t, QString *error = nullptr)
    {
        // The name alone decides between text and spreadsheet (see
        // SuffixInCapitalsChoosesSpreadsheet); the spreadsheet writer is passed in, and error gets
        // the message on failure.
        return writeStListFile(path(name), Patient, t, makeStressReviewXlsWriter, error);
    }
    // Each test writes into its own temporary folder, which is removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(StListFiles, TextIsWindows1250WithCrLf)
{
    // Hand-encoded: á=E1 Á=C1 í=ED ű=FB ő=F5 ü=FC ö=F6 ú=FA ó=F3 é=E9.
    const QByteArray expected =
        "N\xE9v:  \xC1rv\xEDzt\xFBr\xF5  T\xFCk\xF6rf\xFAr\xF3\r\n"
        "EKG d\xE1tum :  2024-05-06 07:08:09\r\n"
        "  min:sec\t  HR\t  I\t  II\t  III\t  AVR\t  AVF\t  AVL\t  V1\t  V2\t  V3\t  V4\t  V5\t  V6\t\r\n"
        "0:00\t72\t  0.25\t -0.50\t  0.00\t  1.00\t  0.10\t  0.20\t  0.30\t  0.40\t  0.50\t  0.60\t  0.70\t -1.25\t\r\n"
        "0:10\t75\t  0.30\t -0.45\t  0.05\t  1.05\t  0.15\t  0.25\t  0.35\t  0.45\t  0.55\t  0.65\t  0.75\t -1.20\t\r\n";
    ASSERT_TRUE(save(QStringLiteral("st.txt"), table()));
    EXPECT_EQ(readAll(path(QStringLiteral("st.txt"))), expected);
}

TEST_F(StListFiles, SpreadsheetAsXlrdReadsIt)
{
    ASSERT_TRUE(save(QStringLiteral("st.xls"), table()));
    const QJsonObject book = testenv::xlrdCheck(path(QStringLiteral("st.xls")));
    ASSERT_FALSE(book.contains("error")) << book["error"].toString().toStdString();
    EXPECT_EQ(book["biff_version"].toInt(), 80);
    EXPECT_EQ(book["sheets"].toArray().at(0).toObject()["name"].toString(), "Sheet1");
    // The writer's formats 0..3 are the book's XF records 16..19.
    const auto xfOf = [&](int col, int row) { return cell(book, col, row)["xf"].toInt() - 16; };
    EXPECT_EQ(cell(book, 0, 0)["v"].toString(), "Név:");
    EXPECT_EQ(cell(book, 1, 0)["v"].toString(), "Árvíztűrő Tükörfúró");
    EXPECT_EQ(cell(book, 0, 1)["v"].toString(), "EKG dátum :");
    EXPECT_EQ(cell(book, 1, 1)["v"].toString(), "2024-05-06 07:08:09");
    for (const auto &[col, row] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(xfOf(col, row), 2) << col << "," << row;
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(cell(book, c, 3)["v"].toString(), Titles[c]);
        EXPECT_EQ(xfOf(c, 3), 0);
    }
    EXPECT_EQ(book["xfs"].toArray().at(16).toObject()["fill_pattern"].toInt(), 1);  // coloured
    EXPECT_EQ(cell(book, 0, 4)["v"].toDouble(), 0.0);
    // Time cells are fractions of a day: 0:10 is 10 s, and 10 / 86400 = 1 / 8640.
    EXPECT_DOUBLE_EQ(cell(book, 0, 5)["v"].toDouble(), 1.0 / 8640);
    EXPECT_EQ(cell(book, 0, 5)["t"].toInt(), 3);  // a date cell
    EXPECT_EQ(cell(book, 0, 5)["date"].toArray(), (QJsonArray{0, 0, 0, 0, 0, 10}));
    EXPECT_EQ(xfOf(0, 5), 3);
    // XF 19 is the writer's format 3, the one cell (0,5) uses; its number format must show minutes
    // and seconds.
    EXPECT_EQ(book["formats"].toObject()[QString::number(book["xfs"].toArray().at(19).toObject()["format"].toInt())]
                  .toString(),
              " MM:SS");
    EXPECT_EQ(cell(book, 1, 4)["v"].toDouble(), 72.0);
    EXPECT_EQ(cell(book, 2, 4)["v"].toDouble(), 0.25);
    EXPECT_EQ(cell(book, 3, 4)["v"].toDouble(), -0.5);
    // The last column of the second data row, " -1.20", reads back as -1.2.
    EXPECT_EQ(cell(book, 13, 5)["v"].toDouble(), -1.2);
    for (int c = 1; c < 14; ++c) {
        EXPECT_EQ(cell(book, c, 4)["t"].toInt(), 2) << c;  // a number
        EXPECT_EQ(xfOf(c, 4), 1) << c;
    }
    // Rows 0-1 hold the name and date, row 2 is empty, row 3 holds the titles and rows 4-5 the
    // data: six rows in all.
    EXPECT_EQ(book["sheets"].toArray().at(0).toObject()["nrows"].toInt(), 6);
}

TEST_F(StListFiles, SuffixInCapitalsChoosesSpreadsheet)
{
    // Only an .xls suffix, in any letter case, gives a spreadsheet; .xlsx, .csv, .txt and no
    // suffix all give text that starts with the name line.
    const struct
    {
        const char *name;
        bool spreadsheet;
    } cases[] = {{"st.Xls", true}, {"ST.XLS", true}, {"st.xls", true},
                 {"st.csv", false}, {"st", false}, {"st.xlsx", false}, {"st.txt", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save(QString::fromLatin1(c.name), table()));
        const QString written = path(QString::fromLatin1(c.name));
        EXPECT_EQ(isCompoundFile(written), c.spreadsheet);
        if (!c.spreadsheet) {
            EXPECT_TRUE(readAll(written).startsWith("N\xE9v:  "));
        }
    }
}

TEST_F(StListFiles, FailuresLeaveNothingBehind)
{
    QString error;
    // A folder that does not exist: neither form writes anything.
    for (const char *name : {"nowhere/st.txt", "nowhere/st.xls"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(save(QString::fromLatin1(name), table(), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(name))));
    }

    // A cell edited into a non-number: the spreadsheet fails and the file of
    // that name stays as it was; the text keeps the cell as it is.
    StListTable edited = table();
    // Row 1, column 5 is the AVR value "  1.05"; the expected text below shows abc between the III
    // and AVF values.
    edited.rows[1][5] = QStringLiteral("abc");
    {
        // A file already exists under that name, and the failed spreadsheet write must leave its
        // bytes untouched.
        QFile old(path(QStringLiteral("st.xls")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older list");
    }
    error.clear();
    EXPECT_FALSE(save(QStringLiteral("st.xls"), edited, &error));
    EXPECT_TRUE(error.contains("abc")) << error.toStdString();
    EXPECT_EQ(readAll(path(QStringLiteral("st.xls"))), QByteArray("an older list"));
    ASSERT_TRUE(save(QStringLiteral("st.txt"), edited));
    EXPECT_TRUE(readAll(path(QStringLiteral("st.txt"))).contains("\t -0.45\t  0.05\tabc\t  0.15\t"));
}

} // namespace
