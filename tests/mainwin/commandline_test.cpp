// The command line's, the second start's and the parameter file's decisions.
#include "mainwin/commandline.h"

#include "tests/support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sirmon;

// Each argument list with the kind classifyCommandLine must give it. Two or more arguments are
// TooMany whatever the first one is. "GDT" matches in any letter case, but only as the whole
// argument, so "GDTX" falls through to ParamFile. The DUMP= and DGSM= prefixes match only in upper
// case.
TEST(CommandLine, EachFormOfTheArguments)
{
    // One row of the table: the arguments and the kind expected for them.
    struct Case {
        QStringList args;
        StartRequestKind kind;
    } cases[] = {
        {{}, StartRequestKind::None},
        {{"a", "b"}, StartRequestKind::TooMany},
        {{"GDT", "x"}, StartRequestKind::TooMany},
        {{"GDT"}, StartRequestKind::Gdt},
        {{"gdt"}, StartRequestKind::Gdt},
        {{"Gdt"}, StartRequestKind::Gdt},
        {{"GDTX"}, StartRequestKind::ParamFile},
        {{"DUMP=/x/a.vpd"}, StartRequestKind::Dump},
        {{"DGSM=/x/a.vsg"}, StartRequestKind::Dgsm},
        // The import prefixes are exact: anything else is a parameter file.
        {{"dump=/x"}, StartRequestKind::ParamFile},
        {{"Dgsm=/x"}, StartRequestKind::ParamFile},
        {{"/home/u/param.ini"}, StartRequestKind::ParamFile},
    };
    // The kind is checked for every row. Only one-argument rows also check that the request
    // carries that argument unchanged, because the empty and two-argument rows have no single
    // argument to compare.
    for (const Case &c : cases) {
        const StartRequest r = classifyCommandLine(c.args);
        // The arguments joined with '|' name the failing row in the output.
        EXPECT_EQ(r.kind, c.kind) << c.args.join('|').toStdString();
        if (c.args.size() == 1) {
            EXPECT_EQ(r.argument, c.args.first());
        }
    }
    // A request passed on from a second start yields only the two import kinds. "GDT" and a
    // parameter-file path both give None here, although classifyCommandLine accepts them on the
    // first start.
    EXPECT_EQ(classifySecondInstanceRequest("DUMP=/a"), StartRequestKind::Dump);
    EXPECT_EQ(classifySecondInstanceRequest("DGSM=/a"), StartRequestKind::Dgsm);
    EXPECT_EQ(classifySecondInstanceRequest("GDT"), StartRequestKind::None);
    EXPECT_EQ(classifySecondInstanceRequest("/a/param.ini"), StartRequestKind::None);
}

TEST(CommandLine, SecondStartRequestTextAndPaths)
{
    // The UTF-8 bytes of an accented path, then a zero byte and trailing junk. The decoded text is
    // the UTF-8 before the first zero, and nothing after it.
    QByteArray bytes = "DGSM=/tmp/\xc3\xa1rv\xc3\xadz.vsg";
    bytes.append('\0');
    bytes.append("garbage after the zero");
    EXPECT_EQ(instanceRequestText(bytes), QString::fromUtf8("DGSM=/tmp/árvíz.vsg"));
    // No zero at all: every byte is the text.
    EXPECT_EQ(instanceRequestText("DUMP=/a"), "DUMP=/a");

    // "DUMP=/" is 6 characters and the padding 394, so the request is 400 characters.
    const QString longRequest = "DUMP=/" + QString(394, QLatin1Char('a'));
    ASSERT_EQ(longRequest.size(), 400);
    // Latin-1 gives one byte per character because every character is ASCII. The expected text is
    // the first 299 characters, so the request is cut to that length even though its zero byte
    // comes later.
    QByteArray longBytes = longRequest.toLatin1() + '\0';
    EXPECT_EQ(instanceRequestText(longBytes), longRequest.left(299));

    // importRequestPath strips "DUMP=" and keeps 512 of the 600 path characters for the import.
    // importRequestShownPath keeps only 200 for display.
    const QString req = "DUMP=" + QString(600, QLatin1Char('p'));
    EXPECT_EQ(importRequestPath(req), QString(512, QLatin1Char('p')));
    EXPECT_EQ(importRequestShownPath(req), QString(200, QLatin1Char('p')));
    // A short path comes back whole, with only the prefix removed.
    EXPECT_EQ(importRequestPath("DGSM=/x/y.vsg"), "/x/y.vsg");
}

// Display names: the rows fix which word of the name is taken and that a long word is cut to six
// characters, as in "Cdefghij" becoming "Cdefgh".
TEST(ParamFile, DisplayNameBirthDateAndRecording)
{
    struct Nick {
        const char *nev, *nick;
    } nicks[] = {{"Ab Cdefghij", "Cdefgh"}, {"Abcdefgh Ij", "Abcdef"}, {"Abcdefgh", "Abcdef"},
                 {"Abc", "Abc"},           {"Kis Éva", "Éva"},       {"Abcde Fg", "Fg"}};
    for (const Nick &n : nicks)
        EXPECT_EQ(paramFileDisplayName(QString::fromUtf8(n.nev)), QString::fromUtf8(n.nick)) << n.nev;

    // Only year.month.day with dots parses, and the closing dot is optional. One-digit months and
    // days are accepted. Month 13, dashes, day-first order, a doubled closing dot and an empty
    // field all give an invalid QDate.
    struct Born {
        const char *szul;
        QDate date;
    } borns[] = {{"1970.05.12.", QDate(1970, 5, 12)}, {"1970.05.12", QDate(1970, 5, 12)},
                 {"1970.5.2.", QDate(1970, 5, 2)},    {"1970.13.12.", QDate()},
                 {"1970-05-12", QDate()},             {"12.05.1970", QDate()},
                 {"1970.05.12..", QDate()},           {"", QDate()}};
    for (const Born &b : borns)
        EXPECT_EQ(parseParamFileBirthDate(b.szul), b.date) << b.szul;

    // Recording field: empty means Realtime with no time. A bare timestamp means View and a
    // parenthesised one means Delete. A timestamp that does not parse in full (dashes, no time,
    // hour 25) keeps its action but leaves the time null.
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 20, 30));
    struct Rec {
        const char *recordingField;
        ParamFileRecording::Action action;
        QDateTime at;
    } recs[] = {{"", ParamFileRecording::Realtime, {}},
                {"2024.05.01.10:20:30", ParamFileRecording::View, at},
                {"(2024.05.01.10:20:30)", ParamFileRecording::Delete, at},
                {"2024-05-01", ParamFileRecording::View, {}},
                {"2024.05.01", ParamFileRecording::View, {}},
                {"2024.05.01.25:20:30", ParamFileRecording::View, {}},
                {"(2024.05.01)", ParamFileRecording::Delete, {}}};
    for (const Rec &r : recs) {
        const ParamFileRecording got = parseParamFileRecording(r.recordingField);
        EXPECT_EQ(got.action, r.action) << r.recordingField;
        EXPECT_EQ(got.at, r.at) << r.recordingField;
    }
}

TEST(ParamFile, PatientKeysAndCodePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes raw bytes into the temporary folder and returns the full path. Each case below uses
    // its own file name, except the control-character loop, which rewrites c.ini each time.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // The TAJ value has spaces on both sides; the expected "111111110" shows that the value is
    // trimmed. The lines end in CRLF.
    const QByteArray keys = "[Paciens1]\r\nTAJ= 111111110 \r\nAnyja=Anya\r\nSzul=1970.05.12.\r\n";
    // The same name in the file's own code page: Windows-1250, UTF-8, UTF-8
    // with a mark, and the DOS page 852 of practice programs.
    struct Case {
        QByteArray bytes;
        // Expected name for the rows that do not give their own; only the last two rows override
        // it.
        const char *nev = "Kovács Árpád";
    } cases[] = {{keys + "Nev=Kov\xe1" "cs \xc1rp\xe1" "d\r\n"},
                 {keys + "Nev=Kov\xc3\xa1" "cs \xc3\x81rp\xc3\xa1" "d\r\n"},
                 {"\xef\xbb\xbf" + keys + "Nev=Kov\xc3\xa1" "cs \xc3\x81rp\xc3\xa1" "d\r\n"},
                 {keys + "Nev=Kov\xa0" "cs \xb5rp\xa0" "d\r\n"},
                 {keys + "Nev=\x99rd\x94gh \x8Az \x90va\r\n", "Ördögh Őz Éva"},
                 {keys + "Nev=T\xfck\xf6r \xd6" "d\xf6n\r\n", "Tükör Ödön"}};
    // Counter that gives each case a distinct file, p0.ini, p1.ini and so on.
    int i = 0;
    for (const Case &c : cases) {
        const ParamFilePatient p = readParamFilePatient(write(QString("p%1.ini").arg(i++), c.bytes));
        EXPECT_TRUE(p.valid());
        EXPECT_EQ(p.nev, QString::fromUtf8(c.nev));
        EXPECT_EQ(p.taj, "111111110");
        EXPECT_EQ(p.born, QDate(1970, 5, 12));
    }
    // Text with no high bytes is taken as Windows-1250.
    EXPECT_EQ(paramFileCodePage("plain ascii"), CodePage::Windows1250);

    // Missing file, short TAJ, an empty value, a bad date: not usable.
    EXPECT_FALSE(readParamFilePatient(dir.filePath("missing.ini")).valid());
    // An empty path is refused just like a file that does not exist.
    EXPECT_FALSE(readParamFilePatient(QString()).valid());
    // These files end lines with bare LF, which is accepted. A five-digit TAJ is refused, while
    // the six-digit "123456" used in the later files passes.
    EXPECT_FALSE(readParamFilePatient(write("s.ini", "[Paciens1]\nTAJ=12345\nNev=A B\nAnyja=C\nSzul=1970.05.12.\n")).valid());
    EXPECT_FALSE(readParamFilePatient(write("e.ini", "[Paciens1]\nTAJ=123456\nNev=A B\nAnyja=\nSzul=1970.05.12.\n")).valid());
    // Control characters are refused as a GDT request refuses them.
    for (const QByteArray &file : {QByteArray("[Paciens1]\nTAJ=123456\nNev=A\x01" "B\nAnyja=C\nSzul=1970.05.12.\n"),
                                   QByteArray("[Paciens1]\nTAJ=123456\nNev=A B\nAnyja=C\x7F\nSzul=1970.05.12.\n"),
                                   QByteArray("[Paciens1]\nTAJ=1234\x1b" "56\nNev=A B\nAnyja=C\nSzul=1970.05.12.\n")})
        EXPECT_FALSE(readParamFilePatient(write("c.ini", file)).valid()) << file.constData();
    // A date in another form only matters for a new patient.
    const ParamFilePatient dashed = readParamFilePatient(write("d.ini", "[Paciens1]\nTAJ=123456\nNev=A B\nAnyja=C\nSzul=1970-05-12\n"));
    EXPECT_TRUE(dashed.valid());
    EXPECT_FALSE(dashed.born.isValid());
    // A dotted date without its closing dot keeps the patient usable.
    EXPECT_TRUE(readParamFilePatient(write("o.ini", "[Paciens1]\nTAJ=123456\nNev=A B\nAnyja=C\nSzul=1970.05.12\n")).valid());

    // The Felvetel value is trimmed of its spaces but keeps its parentheses.
    EXPECT_EQ(readParamFileRecordingField(write("f.ini", "[Paciens1]\nFelvetel= (2024.05.01.10:20:30) \n")),
              "(2024.05.01.10:20:30)");
}
