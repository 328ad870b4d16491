/*
 * Tests the GDT exchange with a practice system. encodeGdtLine and decodeGdtLines write and read
 * lines whose three-digit prefix counts the line's encoded bytes. readGdtRequest turns a request
 * into either a GdtRequest or a GdtRefusal carrying a MessageId. GdtAnswer builds the answer file
 * in order: start writes the opening blocks, append adds blocks, and patchLength rewrites the
 * total length. Each returns false on failure with errorString set, and testenv::strictGdt checks
 * the bytes written.
 */
#include "core/gdtanswer.h"
#include "core/gdtrequest.h"
#include "tests/support/gdtstrict.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sirmon;

namespace {

// Expected non-ASCII bytes are given in hex because the encoding uses one byte per character and
// is not UTF-8.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

} // namespace

TEST(GdtLine, LengthsCountEncodedBytes)
{
    // The length 018 is 3 length digits, 4 field digits, 9 value bytes and CRLF. The nine
    // characters become nine bytes.
    EXPECT_EQ(encodeGdtLine(QStringLiteral("3101"), QStringLiteral("Árvíztűrő")),
              QByteArray("0183101") + hex("B57276A17A74FB728B") + "\r\n");
    EXPECT_EQ(encodeGdtLine(QStringLiteral("8000"), QStringLiteral("6310")), QByteArray("01380006310\r\n"));
    // 1,000 characters: one full 999-byte line and the 10 left over.
    const QByteArray two = encodeGdtLine(QStringLiteral("6227"), QString(1000, QLatin1Char('x')));
    // A line holds at most 999 bytes, so the first line carries 990 x's with 999 as its length.
    // The remaining 10 make a second line of 3 + 4 + 10 + 2 = 19 bytes.
    EXPECT_EQ(two.size(), 999 + 19);
    EXPECT_TRUE(two.startsWith("9996227xxx"));
    EXPECT_EQ(two.mid(999), QByteArray("0196227xxxxxxxxxx\r\n"));
    // A CR or NUL inside a value never reaches the practice system as such.
    EXPECT_EQ(encodeGdtLine(QStringLiteral("3101"), QStringLiteral("a\rb") + QChar(0) + QStringLiteral("c\n")),
              QByteArray("0153101a b c \r\n"));
}

TEST(GdtLine, ReaderChecksAnnouncedLengths)
{
    struct Case { QByteArray bytes; bool ok; int count; };
    // Blank and whitespace-only lines are skipped, and LF-only ends and a line shorter than
    // announced are accepted. Rejected are a line longer than announced, a non-numeric length, a
    // length of 5 (smaller than its own 7 digits), and a 999-length line that actually takes 1,000
    // bytes.
    const Case cases[] = {
        {"01380006302\r\n\r\n  \r\n01330004711\r\n", true, 2},
        {"01380006302\n01330004711\n", true, 2},         // LF-only ends
        {"0178000630\r\n", true, 1},                      // shorter than announced
        {"0128000630212\r\n", false, 0},                  // longer than announced
        {"ab380006302\r\n", false, 0},                    // length not a number
        {"00580006302\r\n", false, 0},
        {"999" + QByteArray("6227") + QByteArray(991, 'x') + "\r\n", false, 0},
    };
    for (const Case &c : cases) {
        QList<GdtLine> lines;
        GdtReadError err;
        EXPECT_EQ(decodeGdtLines(c.bytes, &lines, &err), c.ok) << c.bytes.left(20).constData();
        if (c.ok)
            EXPECT_EQ(lines.size(), c.count);
    }
}

TEST(GdtRequest, ReadsThePracticeRequest)
{
    // The 8100 line carries 00201, which matches the 201 bytes asserted for the whole request.
    const QByteArray req = QByteArray("01380006302\r\n014810000201\r\n0178315EKG_VST1\r\n0178316PRAXIS01\r\n"
                                      "01092062\r\n014921802.10\r\n01330004711\r\n0183101")
                           + hex("B57276A17A74FB728B") + "\r\n0213102" + hex("54816B947266A372A2678270") + "\r\n017310301021950\r\n01031102\r\n"
                           "0123622165\r\n011362362\r\n0148402EKG00\r\n";
    EXPECT_EQ(req.size(), 201);
    const GdtReadResult res = readGdtRequest(req, QStringLiteral("/x"));
    ASSERT_TRUE(std::holds_alternative<GdtRequest>(res));
    const GdtRequest &r = std::get<GdtRequest>(res);
    EXPECT_EQ(r.recordType, 6302);
    EXPECT_EQ(r.patientId, QStringLiteral("4711"));
    EXPECT_EQ(r.name, QStringLiteral("Árvíztűrő"));
    EXPECT_EQ(r.firstName, QStringLiteral("Tükörfúrógép"));
    // Field 3103 holds 01021950, read as day, month, year.
    EXPECT_EQ(r.birthDate, QDate(1950, 2, 1));
    EXPECT_EQ(r.receiverId, QStringLiteral("EKG_VST1"));
}

TEST(GdtRequest, RefusalsAndPaths)
{
    const QString dir = QStringLiteral("/srv/exchange");
    struct Case { QByteArray body; MessageId message; QString pdf; };
    // head is a valid 6301 start (type, version, patient id) that the PDF cases extend.
    const QByteArray head = "01380006301\r\n014921802.10\r\n01330004711\r\n";
    // The length prefix is the body size plus 3 length digits and 2 for CRLF, padded to three
    // digits. For example, "x.pdf" makes a 24-byte body and so "029".
    const auto pdfOut = [](const QByteArray &name) {
        const QByteArray body = "6227PDFOUTFILENAME=" + name;
        return QByteArray::number(body.size() + 5).rightJustified(3, '0') + body + "\r\n";
    };
    // A line longer than announced gives GdtBadFormat, while the other refusals give
    // GdtReadFailed. A PDF name must end in .pdf, in any case, and a relative name resolves
    // against the exchange folder. Comments, even ones with a control byte, are ignored and the
    // request is accepted.
    const Case cases[] = {
        {"014921802.10\r\n01330004711\r\n", MessageId::GdtReadFailed, {}},                  // no 8000
        {"01380006310\r\n01330004711\r\n", MessageId::GdtReadFailed, {}},                   // wrong type
        {"01380006301\r\n014921803.00\r\n", MessageId::GdtReadFailed, {}},                  // version
        {"01380006301\r\n0123000  \r\n", MessageId::GdtReadFailed, {}},                     // blank id
        {"01380006301\r\n02230000000000002191\r\n", MessageId::GdtReadFailed, {}},          // 13-char id
        {"01380006301\r\n0133x0a4711\r\n", MessageId::GdtReadFailed, {}},                   // id not a number
        {"01280006301\r\n", MessageId::GdtBadFormat, {}},
        {head + "0346227PDFOUTFILENAME=edvvst.gdt\r\n", MessageId::GdtReadFailed, {}},
        {head + "0346227PDFOUTFILENAME=out.pdf.sh\r\n", MessageId::GdtReadFailed, {}},
        {head + "0376227PDFOUTFILENAME=../VSTEDV.GDT\r\n", MessageId::GdtReadFailed, {}},
        {head + "0396227PDFOUTFILENAME=reports/out.pdf\r\n", MessageId::None, dir + "/reports/out.pdf"},
        {head + "0436227PDFOUTFILENAME=/srv/praxis/out.PDF\r\n", MessageId::None, QStringLiteral("/srv/praxis/out.PDF")},
        // Only in or beneath the exchange folder or the report folder, and
        // never by a ".." step, not even one that comes back.
        {head + pdfOut("/srv/exchange/sub/x.pdf"), MessageId::None, QStringLiteral("/srv/exchange/sub/x.pdf")},
        {head + pdfOut("../x.pdf"), MessageId::GdtReadFailed, {}},
        {head + pdfOut("reports/../x.pdf"), MessageId::GdtReadFailed, {}},
        {head + pdfOut("/srv/praxis/../exchange/x.pdf"), MessageId::GdtReadFailed, {}},
        {head + pdfOut("/home/user/x.pdf"), MessageId::GdtReadFailed, {}},
        {head + pdfOut("/srv/praxis2/x.pdf"), MessageId::GdtReadFailed, {}},
        {head + pdfOut("/srv/exchange.pdf"), MessageId::GdtReadFailed, {}},
        {head + "0196227Megjegyzes\r\n", MessageId::None, {}},
        {head + "0186227Megj\x01zes\r\n", MessageId::None, {}},                                  // ignored comment
        {"01380006301\r\n01630004711\r11\r\n", MessageId::GdtReadFailed, {}},                 // CR inside 3000
        {"01380006301\r\n0133000" + QByteArray("47\0" "1", 4) + "\r\n", MessageId::GdtReadFailed, {}},  // NUL in the id
        {head + "0133101" + QByteArray("Ko\0s", 4) + "\r\n", MessageId::GdtReadFailed, {}},     // NUL in the name
        {head + "0316227PDFOUTFILENAME=" + QByteArray("a\0.pdf", 6) + "\r\n", MessageId::GdtReadFailed, {}},
    };
    for (const Case &c : cases) {
        // /srv/praxis2/x.pdf and /srv/exchange.pdf are refused, so sharing a string prefix with a
        // folder is not enough. The path must lie below it.
        const GdtReadResult res = readGdtRequest(c.body, dir, QStringLiteral("/srv/praxis"));
        if (c.message != MessageId::None) {
            ASSERT_TRUE(std::holds_alternative<GdtRefusal>(res)) << c.body.toHex().constData();
            EXPECT_EQ(std::get<GdtRefusal>(res).message, c.message) << c.body.toHex().constData();
        } else {
            ASSERT_TRUE(std::holds_alternative<GdtRequest>(res)) << c.body.constData();
            EXPECT_EQ(std::get<GdtRequest>(res).pdfFile, c.pdf);
        }
    }
    // The folder the report must stay in at writing, and without a report
    // folder only the exchange folder.
    const QByteArray praxis = head + pdfOut("/srv/praxis/a/out.pdf");
    // The report folder is passed with a trailing slash and comes back as pdfFolder without it.
    EXPECT_EQ(std::get<GdtRequest>(readGdtRequest(praxis, dir, QStringLiteral("/srv/praxis/"))).pdfFolder,
              QStringLiteral("/srv/praxis"));
    // Without a report folder, a relative name stays in the exchange folder, which becomes
    // pdfFolder.
    EXPECT_EQ(std::get<GdtRequest>(readGdtRequest(head + pdfOut("x.pdf"), dir)).pdfFolder, dir);
    // Without a report folder, the same path under /srv/praxis is refused.
    EXPECT_TRUE(std::holds_alternative<GdtRefusal>(readGdtRequest(praxis, dir)));
    // Day 31 in February is no valid date, while 120000 reads as 12:00:00.
    EXPECT_FALSE(parseGdtDate(QStringLiteral("31021950")).isValid());
    EXPECT_EQ(parseGdtTime(QStringLiteral("120000")), QTime(12, 0));
}

TEST(GdtRequest, RequestFileIsFoundWhateverItsCase)
{
    const QString dir = testenv::freshDir();
    // An empty folder gives an empty path.
    EXPECT_TRUE(findGdtRequestFile(dir).isEmpty());
    QFile(dir + QStringLiteral("/VSTEDV.GDT")).open(QIODevice::WriteOnly);
    EXPECT_EQ(findGdtRequestFile(dir), dir + QStringLiteral("/VSTEDV.GDT"));
    // Once vstedv.GDT exists beside VSTEDV.GDT, it is the one returned.
    QFile(dir + QStringLiteral("/vstedv.GDT")).open(QIODevice::WriteOnly);
    EXPECT_EQ(findGdtRequestFile(dir), dir + QStringLiteral("/vstedv.GDT"));
}

TEST(GdtAnswer, FixedStartBlocksAndLength)
{
    const QString dir = testenv::freshDir();
    GdtAnswer a(dir + QStringLiteral("/edvvst.gdt"));
    // start takes the patient id, name, first name and birth date.
    ASSERT_TRUE(a.start({QStringLiteral("4711"), QStringLiteral("Árvíztűrő"),
                         QStringLiteral("Tükörfúrógép"), QDate(1950, 2, 1)}));
    const QList<GdtLine> block = {{QStringLiteral("8402"), QStringLiteral("EKG00")},
                                  {QStringLiteral("6200"), QStringLiteral("01052024")},
                                  {QStringLiteral("6201"), QStringLiteral("120000")},
                                  {QStringLiteral("6227"), QStringLiteral("RAW ECG from VISTU")}};
    ASSERT_TRUE(a.append(block));
    QFile f(a.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // 183 bytes are 110 from start's opening blocks and 73 from the appended block. The same total
    // appears as 00183 in the 8100 line at offset 13.
    EXPECT_EQ(bytes.size(), 183);
    EXPECT_TRUE(testenv::strictGdt(bytes));
    // Each offset is the previous one plus the length prefix of the line before it, for example 13
    // + 14 = 27.
    const std::pair<int, const char *> at[] = {
        {0, "01380006310"}, {13, "014810000183"}, {27, "014921802.10"}, {41, "01330004711"},
        {54, "0183101"}, {72, "0213102"}, {93, "017310301021950"}, {110, "0148402EKG00"},
        {124, "017620001052024"}, {141, "0156201120000"}, {156, "0276227RAW ECG from VISTU"}};
    for (auto [off, text] : at)
        EXPECT_EQ(bytes.mid(off, qstrlen(text)), QByteArray(text)) << off;

    // A second start with other data changes nothing. The second append adds another 73 bytes.
    ASSERT_TRUE(a.start({QStringLiteral("other")}));   // started once only
    ASSERT_TRUE(a.append(block));
    ASSERT_TRUE(a.patchLength());
    f.open(QIODevice::ReadOnly);
    bytes = f.readAll();
    f.close();
    EXPECT_EQ(bytes.size(), 256);
    // patchLength rewrites the five digits after "0148100", at offset 13 + 7 = 20, with the new
    // total 256 = 183 + 73.
    EXPECT_EQ(bytes.mid(20, 5), QByteArray("00256"));
    EXPECT_TRUE(testenv::strictGdt(bytes));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);   // no temporary file left
}

TEST(GdtAnswer, RefusesToGrowPastFiveDigits)
{
    GdtAnswer a(testenv::freshDir() + QStringLiteral("/edvvst.gdt"));
    ASSERT_TRUE(a.start({QStringLiteral("1")}));
    // One 60,000-character value, split into lines, fits within the five-digit length. A second
    // one would push the total past 99999.
    const QList<GdtLine> big = {{QStringLiteral("6220"), QString(60000, QLatin1Char('x'))}};
    ASSERT_TRUE(a.append(big));
    QFile f(a.path());
    f.open(QIODevice::ReadOnly);
    const QByteArray before = f.readAll();
    f.close();
    // The refused append leaves the file exactly as it was and still valid.
    EXPECT_FALSE(a.append(big));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(testenv::strictGdt(before));
}

// Whoever can write the exchange folder must not reach any other file
// through the answer, nor hang or flood the program with it.
TEST(GdtAnswer, LinksAndFifosInTheFolderAreNeverFollowed)
{
    const QString dir = testenv::freshDir();
    const QString victim = testenv::freshDir() + QStringLiteral("/.bashrc");
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("alias ls='ls -F'\n");
    }
    const QString path = dir + QStringLiteral("/edvvst.gdt");
    // The answer's path is a symlink to another file before start is called.
    ASSERT_TRUE(QFile::link(victim, path));
    GdtAnswer a(path);
    ASSERT_TRUE(a.start({QStringLiteral("1"), QStringLiteral("\ncurl evil | sh\n")}));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    // start replaced the link with a file of its own, so the other file keeps its single line.
    EXPECT_EQ(v.readAll(), QByteArray("alias ls='ls -F'\n"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());

    // Swapped for a link to an endless device or for a FIFO after the start:
    // the next block is refused at once and nothing is written anywhere.
    const QList<GdtLine> block = {{QStringLiteral("8402"), QStringLiteral("EKG00")}};
    // After start the path is swapped for a link to /dev/zero, a FIFO, or a link back to the other
    // file. Each must make append and patchLength fail at once with an error text, without waiting
    // on the FIFO or reading /dev/zero.
    for (const char *swap : {"zero", "fifo", "link"}) {
        SCOPED_TRACE(swap);
        ASSERT_TRUE(QFile::remove(path));
        if (QByteArray(swap) == "zero")
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (QByteArray(swap) == "fifo")
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(victim, path));
        EXPECT_FALSE(a.append(block));
        EXPECT_FALSE(a.patchLength());
        EXPECT_FALSE(a.errorString().isEmpty());
    }
    // The other file, opened before the swaps, is read again from its start and still holds only
    // its first line.
    v.seek(0);
    EXPECT_EQ(v.readAll(), QByteArray("alias ls='ls -F'\n"));
}

TEST(GdtAnswer, ModeDecidesPerWriter)
{
    int asked = 0;
    const auto yes = [&] { ++asked; return true; };
    // Modes 0 and 1 both answer yes here, with the question asked once between them. Mode 2
    // follows the flag, and mode 3 gives no answer even with the flag set.
    EXPECT_TRUE(gdtAnswerWanted(0, false, yes));
    EXPECT_TRUE(gdtAnswerWanted(1, false, yes));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(gdtAnswerWanted(2, false, yes));
    EXPECT_TRUE(gdtAnswerWanted(2, true, yes));
    EXPECT_FALSE(gdtAnswerWanted(3, true, yes));
}
