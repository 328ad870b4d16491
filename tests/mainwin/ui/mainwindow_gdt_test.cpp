// GDT exchange through the real main window: the practice system is played by
// request files written here byte for byte, and every answer is read back by
// the strict reader of tests/support.
#include "mainwindowfixture.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/gdtrequest.h"
#include "mainwin/ui/mainwindowstressstore.h"
#include "stress/stressrecordstore.h"
#include "tests/stress/support/quietstresshost.h"
#include "tests/support/gdtstrict.h"

#include <QCryptographicHash>
#include <QDir>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QToolButton>

#include <functional>
#include <sys/stat.h>

using namespace sirmon;

namespace {

// Turns pairs of hex digits into raw bytes, so names can be written in the practice system's code
// page byte for byte, without going through a QString conversion.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// One request line from raw content bytes (already in the practice system's
// code page); the length is counted here, from the bytes.
QByteArray gdtLine(const char *field, const QByteArray &content)
{
    // The announced length counts the whole line: three length digits, the field id, the content
    // and CR LF, hence body plus 5. For gdtLine("8000", "6301") the body is 8 bytes, so the line
    // is "013" + "80006301" + CR LF, 13 bytes in all.
    const QByteArray body = QByteArray(field) + content;
    // rightJustified pads short numbers to three digits but does not cut longer ones. A body of
    // 995 bytes or more would therefore get a four-digit length, which is why the oversized cases
    // below are spelled out by hand.
    return QByteArray::number(body.size() + 5).rightJustified(3, '0') + body + "\r\n";
}

// The 201-byte request of a practice system asking for a new examination.
const QByteArray Request6302 =
    QByteArray("01380006302\r\n014810000201\r\n0178315EKG_VST1\r\n0178316PRAXIS01\r\n01092062\r\n"
               "014921802.10\r\n01330004711\r\n0183101")
    + hex("B57276A17A74FB728B") + "\r\n0213102" + hex("54816B947266A372A2678270")
    + "\r\n017310301021950\r\n01031102\r\n0123622165\r\n011362362\r\n0148402EKG00\r\n";

} // namespace

// Each test gets a fresh exchange folder and a created window whose GDT folder points at it. The
// hooks count opened recordings, real-time starts and recorder power-offs instead of doing them,
// so the tests can assert on what the window asked for.
class GdtWindowTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        // The ini is written before create() so the window reads it while it is built. GDTDir and
        // DoctorName are set afterwards and take effect only when a request is processed.
        writeIni();
        exchange = testenv::freshDir(QStringLiteral("gdt"));
        TestMainWindow &f = create();
        GDTDir = exchange;
        DoctorName = QStringLiteral("Teszt Orvos");
        // With mode 0 the answer is written without asking. AnswerModeDecidesPerResult sets modes
        // 1 to 3 itself and restores 0 for its last step.
        f.m_gdtAnswerMode = 0;
        // Records the codes of the selected list rows, which hold the ecg code under Qt::UserRole.
        // `opened` can then be compared with the codes returned by addEcg.
        f.viewSelectedRecordingsHook = [this] {
            for (int i = 0; i < form->recordingList->count(); ++i)
                if (form->recordingList->item(i)->isSelected())
                    opened << form->recordingList->item(i)->data(Qt::UserRole).toInt();
        };
        f.realtime().startHook = [this] { ++realtimeStarts; };
        f.powerOffSeam = [this] { ++powerOffs; };
    }

    // The default name is lower case. The cases also write VSTEDV.GDT, which is served the same
    // way.
    QString requestPath(const QString &name = QStringLiteral("vstedv.GDT")) const
    {
        return exchange + QLatin1Char('/') + name;
    }

    // An ASSERT inside a void helper only leaves the helper, so a failed write does not stop the
    // calling test by itself. The file is closed when `f` goes out of scope, before the caller
    // processes it.
    void writeRequest(const QByteArray &bytes, const QString &name = QStringLiteral("vstedv.GDT"))
    {
        QFile f(requestPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // A missing answer file and an empty one both give an empty array, so isEmpty() checks cover
    // both.
    QByteArray answer() const
    {
        QFile f(exchange + QStringLiteral("/edvvst.gdt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every patient column the exchange may touch, and every recording with
    // its blob's hash.
    QStringList snapshot()
    {
        QStringList out;
        QSqlQuery p = dm->openSql(QStringLiteral(
            "select code,name,keresztnev,mother,born,taj,doctor,gdt_id,header from patient order by code"));
        // The query is tested with isValid() before any next(), so openSql hands it back already
        // on its first row, and an empty table gives no rows.
        for (; p.isValid(); p.next()) {
            QStringList row;
            for (int i = 0; i < 9; ++i)
                row << (p.value(i).isNull() ? QStringLiteral("<null>") : p.value(i).toString());
            out << row.join(QLatin1Char('|'));
        }
        QSqlQuery e = dm->openSql(QStringLiteral("select code,patientcode,ekgdate,ekg from ecg order by code"));
        for (; e.isValid(); e.next())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(e.value(0).toString(), e.value(1).toString(),
                            e.value(2).toDateTime().toString(Qt::ISODateWithMs),
                            QString::fromLatin1(QCryptographicHash::hash(e.value(3).toByteArray(),
                                                                         QCryptographicHash::Sha1).toHex()));
        return out;
    }

    qint32 addGdtPatient(const QString &name, const QString &first, const QString &gdtId)
    {
        const qint32 code = addPatient(name, first);
        // The update runs in a write scope that is committed explicitly. The birth date 1960-03-04
        // set here is the one the too-early-date case for id 42 expects to keep.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("update patient set gdt_id=?, born=? where code=?"),
                  {gdtId, QDateTime(QDate(1960, 3, 4), QTime(0, 0)), code});
        w.commit();
        return code;
    }

    qint32 currentPatient() const
    {
        // Returns 0 both when there is no current item and when the current item is not selected.
        // A highlighted but unselected row does not count as the chosen patient.
        const QListWidgetItem *item = form->patientList->currentItem();
        return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
    }

    QString exchange;
    QList<qint32> opened;
    int realtimeStarts = 0;
    int powerOffs = 0;
};

TEST_F(GdtWindowTest, NewExaminationRequestCreatesAndSelectsThePatient)
{
    // Pins the constant's size, so an edit to Request6302 that changes its length fails here
    // first.
    ASSERT_EQ(Request6302.size(), 201);
    writeRequest(Request6302);
    // DebugMode is on only around processing, so the memo holds just this request's lines: the
    // path first, then each field as its id followed by its content.
    DebugMode = true;
    form->processGdtCommandLine();
    DebugMode = false;
    const QStringList memo = form->debugMemo->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(memo.value(0), "GDT process:" + requestPath());
    EXPECT_TRUE(memo.contains("30004711"));
    EXPECT_TRUE(memo.contains("3101Árvíztűrő"));

    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    EXPECT_EQ(form->closeRequests, 0);
    EXPECT_TRUE(form->m_gdtMode);
    // The request is deleted once read, and no answer exists yet. The answer only appears when
    // startGdtAnswer runs or a result is stored.
    EXPECT_FALSE(QFile::exists(requestPath()));
    EXPECT_FALSE(QFile::exists(exchange + QStringLiteral("/edvvst.gdt")));
    QSqlQuery q = dm->openSql(QStringLiteral("select code,name,keresztnev,born,gdt_id,doctor from patient"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toString(), "Árvíztűrő");
    EXPECT_EQ(q.value(2).toString(), "Tükörfúrógép");
    EXPECT_EQ(q.value(3).toDateTime(), QDateTime(QDate(1950, 2, 1), QTime(0, 0)));
    EXPECT_EQ(q.value(4).toString(), "4711");
    EXPECT_EQ(q.value(5).toString(), "Teszt Orvos");
    const qint32 code = q.value(0).toInt();
    EXPECT_FALSE(q.next());
    EXPECT_EQ(currentPatient(), code);
    EXPECT_EQ(form->patientCodeEdit->text().toInt(), code);
    // GDT mode: no list changes by hand, no editing, no archive restore.
    EXPECT_FALSE(form->patientList->isEnabled());
    EXPECT_TRUE(form->editButton->isHidden() && form->newPatientButton->isHidden() && form->deleteButton->isHidden());
    EXPECT_FALSE(form->archiveRestoreAction->isEnabled());
    EXPECT_FALSE(form->printButton->isEnabled());
}

TEST_F(GdtWindowTest, AnswerGrowsBlockByBlockAndIsWholeAfterEveryStep)
{
    // The tests that start from Request6302 assert an empty dialog list, so any refusal of the
    // request stops them before they inspect the answer.
    writeRequest(Request6302);
    form->processGdtCommandLine();
    ASSERT_TRUE(dialogs.empty());

    ASSERT_TRUE(form->startGdtAnswer());
    // The answer must pass the strict reader after the header alone and again after each appended
    // block, so a reader that stops at any point sees a complete file.
    EXPECT_TRUE(testenv::strictGdt(answer()));
    ASSERT_TRUE(form->appendRawStoreGdtAnswer(QDateTime(QDate(2024, 5, 1), QTime(12, 0))));
    EXPECT_TRUE(testenv::strictGdt(answer()));
    EXPECT_TRUE(form->canClose());
    QByteArray bytes = answer();
    // 183 bytes is the 110-byte header plus one 73-byte raw block, whose four lines are 14 + 17 +
    // 15 + 27 bytes.
    ASSERT_EQ(bytes.size(), 183);
    EXPECT_TRUE(testenv::strictGdt(bytes));
    // Each offset is the previous one plus that line's announced length. For example 0 + 13 = 13
    // and 13 + 14 = 27, and the last line starts at 156 and ends at 156 + 27 = 183. Offset 20 is
    // the five-digit content of the 8100 line, which holds the answer's total size.
    const std::pair<int, QByteArray> at[] = {
        {0, "01380006310"}, {13, "014810000183"}, {27, "014921802.10"}, {41, "01330004711"},
        {54, "0183101" + hex("B57276A17A74FB728B")}, {72, "0213102" + hex("54816B947266A372A2678270")},
        {93, "017310301021950"}, {110, "0148402EKG00"}, {124, "017620001052024"}, {141, "0156201120000"},
        {156, "0276227RAW ECG from VISTU"}};
    for (const auto &[off, text] : at)
        EXPECT_EQ(bytes.mid(off, text.size()), text) << off;
    // The close query: recorder off, then the notice; it never refuses.
    EXPECT_EQ(powerOffs, 1);
    // canClose returned true above, yet it first asked for the recorder to be switched off once
    // and then showed the notice.
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::CheckRecorderSwitchOff]});

    ASSERT_TRUE(form->appendRawStoreGdtAnswer(QDateTime(QDate(2024, 5, 1), QTime(12, 30))));
    // After a second block of another 73 bytes, the size field at offset 20 must read the new
    // total, 00256. The count of the 6310 header checks that appending adds only the block and
    // never a second header.
    form->patchGdtAnswerLength();
    bytes = answer();
    EXPECT_EQ(bytes.size(), 256);
    EXPECT_EQ(bytes.mid(20, 5), "00256");
    EXPECT_EQ(bytes.count("01380006310"), 1);
    EXPECT_TRUE(testenv::strictGdt(bytes));
    // The request is gone and only the answer remains in the exchange folder.
    EXPECT_EQ(QDir(exchange).entryList(QDir::Files), QStringList{"edvvst.gdt"});

    // After an installed update the window closes without asking the recorder.
    UpdateInstalled = true;
    // With an installed update, closing skips the power-off, so the count stays at the 1 from the
    // earlier close.
    EXPECT_TRUE(form->canClose());
    UpdateInstalled = false;
    EXPECT_EQ(powerOffs, 1);
}

TEST_F(GdtWindowTest, FailedRunEndsWithoutAnybodyAtTheScreen)
{
    // No request: the refusal goes by itself, and so does the close's notice.
    form->processGdtCommandLine();
    // With no request file the run asks to close by itself.
    EXPECT_EQ(form->closeRequests, 1);
    EXPECT_TRUE(form->canClose());
    // Both the refusal and the close notice are timed to GDTTimeOut seconds, so neither waits for
    // a button press.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].text, MessageTable[MessageId::GdtFolderMissing]);
    EXPECT_EQ(dialogs[1].text, MessageTable[MessageId::CheckRecorderSwitchOff]);
    for (const DialogRequest &d : dialogs) {
        EXPECT_TRUE(d.timed) << d.text.toStdString();
        EXPECT_EQ(d.seconds, GDTTimeOut) << d.text.toStdString();
    }
}

TEST_F(GdtWindowTest, ServedRunEndsWithTheNoticeForTheUser)
{
    writeRequest(Request6302);
    form->processGdtCommandLine();
    ASSERT_TRUE(dialogs.empty());
    EXPECT_TRUE(form->canClose());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, MessageTable[MessageId::CheckRecorderSwitchOff]);
    // After a served request the close notice is not timed.
    EXPECT_FALSE(dialogs[0].timed);
}

TEST_F(GdtWindowTest, RequestsFromPracticeSystems)
{
    const qint32 known = addGdtPatient(QStringLiteral("Regi"), QStringLiteral("Nev"), QStringLiteral("0815"));
    const qint32 shown = addEcg(known, QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
    addEcg(known, QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    addPatient(QStringLiteral("Más"), QStringLiteral("Valaki"));

    // Common start of the hand-made requests: record 6301 and version 02.10, 13 and 14 bytes long.
    const QByteArray head = gdtLine("8000", "6301") + gdtLine("9218", "02.10");
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QString fileName;
        // Every case that is refused also expects the request deleted, the database as it was, one
        // timed error dialog and one close request.
        MessageId message;     // None: served
        QString newName;       // served: NAME of the patient with `gdtId`
        QString gdtId;
        bool readOnly = false;
        qint32 opens = 0;
    };
    // Only the line ends change; each length prefix still counts CR LF. This case is served, so
    // lines that end in LF alone and are one byte shorter than announced are accepted.
    QByteArray lfOnly = Request6302;
    lfOnly.replace("\r\n", "\n");
    // The version line is matched with its new LF ending because the replace above has already
    // run.
    lfOnly.replace("014921802.10\n", "014921802.00\n");
    const Case cases[] = {
        {"LF ends, upper-case name, version 02.00", lfOnly, "VSTEDV.GDT", MessageId::None, "Árvíztűrő", "4711"},
        {"6311 as practices send it", gdtLine("8000", "6311") + gdtLine("8100", "00000") + gdtLine("9206", "2") + gdtLine("9218", "02.10")
             + gdtLine("3000", "0815") + gdtLine("3101", hex("B5") + "rp" + hex("A0") + "d") + gdtLine("3102", "Nev")
             + gdtLine("3103", "04031960") + gdtLine("6200", "01052024") + gdtLine("8402", "SONO00") + gdtLine("8432", "01052024")
             + gdtLine("8439", "093000"),
         "vstedv.GDT", MessageId::None, "Árpád", "0815", false, shown},
        {"13-character id", head + gdtLine("3000", "0000000002191") + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtReadFailed},
        {"line longer than announced", head + "0113000471\r\n", "vstedv.GDT", MessageId::GdtBadFormat},
        {"length not a number", head + "x133000471\r\n", "vstedv.GDT", MessageId::GdtBadFormat},
        {"991 content bytes announced 999", head + "9996227" + QByteArray(991, 'a') + "\r\n", "vstedv.GDT",
         MessageId::GdtBadFormat},
        {"991 content bytes announced 000", head + "0006227" + QByteArray(991, 'a') + "\r\n", "vstedv.GDT",
         MessageId::GdtBadFormat},
        {"991 content bytes announced 005", head + "0056227" + QByteArray(991, 'a') + "\r\n", "vstedv.GDT",
         MessageId::GdtBadFormat},
        {"no 8000", gdtLine("9218", "02.10") + gdtLine("3000", "1") + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtReadFailed},
        {"record type 6310", gdtLine("8000", "6310") + gdtLine("3000", "1") + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtReadFailed},
        {"version 03.00", gdtLine("8000", "6301") + gdtLine("9218", "03.00") + gdtLine("3000", "1"), "vstedv.GDT", MessageId::GdtReadFailed},
        {"field id not a number", head + "0133x004711\r\n", "vstedv.GDT", MessageId::GdtReadFailed},
        {"blank 3000", head + gdtLine("3000", "   ") + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtReadFailed},
        {"CR inside 3000", head + gdtLine("3000", "47\r11") + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtReadFailed},
        {"NUL in the id", head + gdtLine("3000", QByteArray("47\0" "11", 5)) + gdtLine("3101", "X"), "vstedv.GDT",
         MessageId::GdtReadFailed},
        {"NUL in the name", head + gdtLine("3000", "0815") + gdtLine("3101", QByteArray("Ko\0s", 4)), "vstedv.GDT",
         MessageId::GdtReadFailed},
        {"PDF name with NUL before .pdf",
         head + gdtLine("3000", "1") + gdtLine("3101", "X") + gdtLine("6227", QByteArray("PDFOUTFILENAME=a\0.pdf", 21)), "vstedv.GDT",
         MessageId::GdtReadFailed},
        {"PDF over the answer", head + gdtLine("3000", "1") + gdtLine("3101", "X") + gdtLine("6227", "PDFOUTFILENAME=edvvst.gdt"),
         "vstedv.GDT", MessageId::GdtReadFailed},
        {"PDF named .pdf.sh", head + gdtLine("3000", "1") + gdtLine("3101", "X") + gdtLine("6227", "PDFOUTFILENAME=out.pdf.sh"),
         "vstedv.GDT", MessageId::GdtReadFailed},
        {"PDF over the request", head + gdtLine("3000", "1") + gdtLine("3101", "X") + gdtLine("6227", "PDFOUTFILENAME=../VSTEDV.GDT"),
         "vstedv.GDT", MessageId::GdtReadFailed},
        {"no 3000", head + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtNoPatientId},
        {"new patient without name", head + gdtLine("3000", "99") + gdtLine("3102", "Csak"), "vstedv.GDT", MessageId::GdtNoName},
        {"read-only database", head + gdtLine("3000", "0815") + gdtLine("3101", "X"), "vstedv.GDT", MessageId::GdtDatabaseReadOnly, {}, {},
         true},
        {"first name too long for its column", head + gdtLine("3000", "77") + gdtLine("3101", "X") + gdtLine("3102", QByteArray(60, 'k')),
         "vstedv.GDT", MessageId::GdtOtherError},
        {"no request", {}, {}, MessageId::GdtFolderMissing},
    };
    // Each case starts from a snapshot and from cleared dialogs, opened codes and close requests.
    // ReadOnlyMode is on only for the case that asks for it and is reset straight after
    // processing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = snapshot();
        dialogs.clear();
        opened.clear();
        form->closeRequests = 0;
        ReadOnlyMode = c.readOnly;
        if (!c.fileName.isEmpty())
            writeRequest(c.bytes, c.fileName);
        form->processGdtCommandLine();
        ReadOnlyMode = false;
        // Served or refused, the exchange folder must be empty afterwards: the request is removed,
        // and processing alone writes no answer.
        EXPECT_TRUE(QDir(exchange).entryList(QDir::Files).isEmpty()) << "request left or answer written";
        if (c.message != MessageId::None) {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_TRUE(dialogs[0].text.startsWith(MessageTable[c.message])) << dialogs[0].text.toStdString();
            EXPECT_TRUE(dialogs[0].timed);
            EXPECT_EQ(dialogs[0].seconds, GDTTimeOut);
            EXPECT_EQ(dialogs[0].type, DialogType::Error);
            // These two messages carry further text after the table message, with a '/' in it.
            if (c.message == MessageId::GdtBadFormat || c.message == MessageId::GdtReadFailed)
                EXPECT_TRUE(dialogs[0].text.contains(QLatin1Char('/'))) << dialogs[0].text.toStdString();
            EXPECT_EQ(form->closeRequests, 1);
            EXPECT_EQ(snapshot(), before);
        } else {
            EXPECT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
            EXPECT_EQ(form->closeRequests, 0);
            // A served case must leave a patient with that gdt_id and that name, with that patient
            // current in the list. For the 6311 case the recording at 09:30 on 1 May is opened,
            // matching its 8432 and 8439 fields.
            EXPECT_EQ(value(QStringLiteral("select name from patient where gdt_id=?"), {c.gdtId}), c.newName);
            EXPECT_EQ(form->patientList->currentItem()->data(Qt::UserRole).toInt(),
                      value(QStringLiteral("select code from patient where gdt_id=?"), {c.gdtId}).toInt());
            EXPECT_EQ(opened, c.opens ? QList<qint32>{c.opens} : QList<qint32>{});
        }
    }
}

// A request that is not a regular file of a request's size is refused with a
// message, at once, and left where it is; nothing is stored.
TEST_F(GdtWindowTest, RequestThatIsNoPlainFileIsRefusedAndLeftAlone)
{
    // A real request is placed in another folder, so the link case would be a valid request if the
    // link were followed.
    const QString outside = testenv::freshDir(QStringLiteral("outside")) + QStringLiteral("/request");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Request6302);
    }
    const QString request = requestPath();
    // Four entries that are not plain request files: two symbolic links, a FIFO, and a regular
    // file GdtRequestMaxSize bytes longer than the request.
    const std::function<bool()> makers[] = {
        [&] { return QFile::link(outside, request); },
        [&] { return QFile::link(QStringLiteral("/dev/zero"), request); },
        [&] { return ::mkfifo(QFile::encodeName(request).constData(), 0600) == 0; },
        [&] {
            QFile f(request);
            return f.open(QIODevice::WriteOnly) && f.write(Request6302 + QByteArray(GdtRequestMaxSize, ' '));
        },
    };
    const char *names[] = {"link to a request", "link to /dev/zero", "FIFO", "larger than a record"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const QStringList before = snapshot();
        dialogs.clear();
        form->closeRequests = 0;
        // Each entry must be made anew. The path is removed at the end of each pass because link
        // and mkfifo fail if it already exists.
        ASSERT_TRUE(makers[i]());
        form->processGdtCommandLine();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_TRUE(dialogs[0].text.startsWith(MessageTable[MessageId::GdtBadFormat] + QLatin1Char('/')))
            << dialogs[0].text.toStdString();
        EXPECT_EQ(form->closeRequests, 1);
        EXPECT_EQ(snapshot(), before);
        // exists() follows a link to its target, so isSymLink() is also checked to count a link
        // that was left in place.
        EXPECT_TRUE(QFileInfo(request).exists() || QFileInfo(request).isSymLink()) << "request not left alone";
        ASSERT_TRUE(QFile::remove(request));
    }
}

TEST_F(GdtWindowTest, PracticeNumberNeverBecomesStatementText)
{
    const QString a = QString::number(addGdtPatient(QStringLiteral("Első"), QStringLiteral("Egy"), QStringLiteral("1")));
    const QString b = QString::number(addPatient(QStringLiteral("Második"), QStringLiteral("Kettő")));
    const QStringList before = snapshot();
    // The id has a quote and a comment mark in it. It is stored as given, and the two earlier
    // patients stay as they were.
    writeRequest(gdtLine("8000", "6301") + gdtLine("3000", "'or 1=1--") + gdtLine("3101", "Hacker"));
    form->processGdtCommandLine();
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    const QStringList after = snapshot();
    ASSERT_EQ(after.size(), 3);
    // Rows are ordered by code, so the two old patients come first and the new one third.
    EXPECT_EQ(after.mid(0, 2), before);
    EXPECT_EQ(value(QStringLiteral("select name from patient where gdt_id=?"), {QStringLiteral("'or 1=1--")}),
              "Hacker");
}

TEST_F(GdtWindowTest, KnownPatientChangesOnlyWhatTheRequestGives)
{
    const qint32 code = addGdtPatient(QStringLiteral("Régi"), QStringLiteral("Keresztnév"), QStringLiteral("42"));
    const QStringList before = snapshot();
    // Only 3101 is given, so only the name may change. Every other column of the known patient
    // must match the snapshot.
    writeRequest(gdtLine("8000", "6301") + gdtLine("3000", "42") + gdtLine("3101", hex("E9") + "j"));  // "Új"
    form->processGdtCommandLine();
    ASSERT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    QStringList expected = before;
    expected[0].replace(QStringLiteral("|Régi|"), QStringLiteral("|Új|"));
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(currentPatient(), code);

    // An impossible birth date: the patient is made without one.
    writeRequest(gdtLine("8000", "6301") + gdtLine("3000", "43") + gdtLine("3101", "Uj") + gdtLine("3103", "31021950"));
    form->processGdtCommandLine();
    ASSERT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    EXPECT_EQ(value(QStringLiteral("select coalesce(cast(born as varchar(30)),'none') from patient where gdt_id=?"),
                    {QStringLiteral("43")}),
              "none");

    // Birth dates count from day 1, 1899-12-31: earlier ones are not taken,
    // neither for a new patient nor over a known one's.
    const struct { const char *id; const char *born; const char *stored; } births[] = {
        {"44", "30121899", "none"},
        {"45", "01011850", "none"},
        {"46", "31121899", "1899-12-31"},
        {"42", "30121899", "1960-03-04"},
    };
    // 31 December 1899 is the earliest date taken. For the known id 42 the too-early date leaves
    // the 1960-03-04 set by addGdtPatient in place.
    for (const auto &b : births) {
        SCOPED_TRACE(b.born);
        writeRequest(gdtLine("8000", "6301") + gdtLine("3000", b.id) + gdtLine("3101", "Uj") + gdtLine("3103", b.born));
        form->processGdtCommandLine();
        ASSERT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
        EXPECT_EQ(value(QStringLiteral("select coalesce(substring(cast(born as varchar(30)) from 1 for 10),'none') "
                                       "from patient where gdt_id=?"),
                        {QString::fromLatin1(b.id)}),
                  QLatin1String(b.stored));
    }
}

TEST_F(GdtWindowTest, ShowRequestOpensTheRecordingOfItsTimeOrDay)
{
    const qint32 p = addGdtPatient(QStringLiteral("Mutat"), QStringLiteral("Felvétel"), QStringLiteral("7"));
    const qint32 noon = addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    const qint32 one = addEcg(p, QDateTime(QDate(2024, 5, 1), QTime(13, 0)));
    // 8432 carries the day as DDMMYYYY and 8439 the time as HHMMSS. They are matched against the
    // recordings at 12:00 and 13:00.
    const auto request = [](const char *time) {
        return gdtLine("8000", "6311") + gdtLine("3000", "7") + gdtLine("8432", "01052024") + gdtLine("8439", time);
    };

    writeRequest(request("120000"));
    // Enabled first, so the check after processing shows that serving the request turns the button
    // off.
    form->stressTestButton->setEnabled(true);
    form->processGdtCommandLine();
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    EXPECT_EQ(opened, QList<qint32>{noon});
    EXPECT_FALSE(form->realtimeButton->isEnabled());
    EXPECT_FALSE(form->stressTestButton->isEnabled());

    // No recording at that time: the first of the day in the list (newest first).
    opened.clear();
    // 12:30 matches no recording, so the newest of that day, at 13:00, is opened.
    writeRequest(request("123000"));
    form->processGdtCommandLine();
    EXPECT_EQ(opened, QList<qint32>{one});
    EXPECT_EQ(realtimeStarts, 0);

    // Nothing that day: a measurement starts while the recorder can be used.
    opened.clear();
    // No recording on 2 May, so nothing is opened and one measurement is started through the hook.
    writeRequest(gdtLine("8000", "6311") + gdtLine("3000", "7") + gdtLine("8432", "02052024") + gdtLine("8439", "120000"));
    form->processGdtCommandLine();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(realtimeStarts, 1);
    EXPECT_TRUE(dialogs.empty());

    // ... and cannot start while the real-time button is off.
    ReadOnlyMode = true;
    writeRequest(gdtLine("8000", "6311") + gdtLine("3000", "7") + gdtLine("8432", "02052024") + gdtLine("8439", "120000"));
    form->processGdtCommandLine();
    ReadOnlyMode = false;
    EXPECT_EQ(realtimeStarts, 1);
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::RecorderOffline]});
    EXPECT_EQ(form->closeRequests, 1);
}

TEST_F(GdtWindowTest, PdfTargetAndAnswerLimits)
{
    writeRequest(gdtLine("8000", "6302") + gdtLine("3000", "5") + gdtLine("3101", "Pdf")
                 + gdtLine("6227", "PDFOUTFILENAME=reports/out.pdf"));
    form->processGdtCommandLine();
    ASSERT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    // A relative report name is resolved against the exchange folder.
    EXPECT_EQ(form->m_gdtPdfFile, exchange + QStringLiteral("/reports/out.pdf"));
    // Elsewhere only in the configured report folder.
    const QString oldPdfDir = PDFDir;
    // An absolute name is accepted inside PDFDir, and the upper-case .PDF extension is kept as
    // given. PDFDir is restored afterwards so later tests see the old value.
    PDFDir = QStringLiteral("/srv/praxis");
    writeRequest(gdtLine("8000", "6302") + gdtLine("3000", "5") + gdtLine("6227", "PDFOUTFILENAME=/srv/praxis/out.PDF"));
    form->processGdtCommandLine();
    EXPECT_EQ(form->m_gdtPdfFile, QStringLiteral("/srv/praxis/out.PDF"));
    PDFDir = oldPdfDir;

    // A block that would take the answer past five length digits: refused,
    // told, the answer as it was.
    const QList<GdtLine> big = {{QStringLiteral("6220"), QString(60000, QLatin1Char('x'))}};
    ASSERT_TRUE(form->appendGdtAnswerBlock(big, true));
    const QByteArray before = answer();
    EXPECT_FALSE(form->appendGdtAnswerBlock(big, true));
    EXPECT_EQ(answer(), before);
    EXPECT_TRUE(testenv::strictGdt(before));
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::GdtAnswerWriteFailed]});
    // The refused block shows a message but does not end the run.
    EXPECT_EQ(form->closeRequests, 0);
}

// A report named outside the exchange and report folders, or by a ".." step,
// refuses the request as any bad field does, before anything is stored.
TEST_F(GdtWindowTest, ReportOutsideItsFoldersRefusesTheRequest)
{
    const QString oldPdfDir = PDFDir;
    PDFDir = QStringLiteral("/srv/praxis");
    // The last name would resolve inside the exchange folder, yet it is refused too, because any
    // ".." step is refused.
    for (const char *name : {"/srv/other/out.pdf", "../out.pdf", "reports/../out.pdf"}) {
        SCOPED_TRACE(name);
        dialogs.clear();
        form->closeRequests = 0;
        writeRequest(gdtLine("8000", "6302") + gdtLine("3000", "5") + gdtLine("3101", "Pdf")
                     + gdtLine("6227", QByteArray("PDFOUTFILENAME=") + name));
        form->processGdtCommandLine();
        EXPECT_TRUE(form->m_gdtPdfFile.isEmpty());
        ASSERT_FALSE(dialogs.empty());
        EXPECT_TRUE(dialogTexts().first().startsWith(MessageTable[MessageId::GdtReadFailed]))
            << dialogTexts().join('\n').toStdString();
        EXPECT_EQ(form->closeRequests, 1);
        // Patient 5 was never created, so the refusal came before anything was stored.
        EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from patient where gdt_id='5'")), QStringLiteral("0"));
    }
    PDFDir = oldPdfDir;
}

TEST_F(GdtWindowTest, AnswerModeDecidesPerResult)
{
    writeRequest(Request6302);
    form->processGdtCommandLine();
    const QDateTime when(QDate(2024, 5, 1), QTime(12, 0));

    // Mode 3 never writes a result to the answer.
    form->m_gdtAnswerMode = 3;
    EXPECT_FALSE(form->appendRawStoreGdtAnswer(when));
    EXPECT_TRUE(answer().isEmpty());

    form->m_gdtAnswerMode = 1;
    // Mode 1 asks first; No leaves the answer empty, and Yes below writes the usual 183 bytes.
    answers = {DialogResult::No};
    EXPECT_FALSE(form->appendRawStoreGdtAnswer(when));
    EXPECT_TRUE(answer().isEmpty());
    EXPECT_EQ(dialogTexts(), QStringList{"GDT: Válasz írása?"});

    answers = {DialogResult::Yes};
    EXPECT_TRUE(form->appendRawStoreGdtAnswer(when));
    EXPECT_EQ(answer().size(), 183);
    EXPECT_TRUE(testenv::strictGdt(answer()));

    form->m_gdtAnswerMode = 2;
    // In mode 2 the call with false writes nothing, and the answer stays at 183 bytes.
    EXPECT_FALSE(form->appendRawStoreGdtAnswer(when, false));
    EXPECT_EQ(answer().size(), 183);

    // The answer cannot be started: 143 and the run ends.
    form->m_gdtAnswerMode = 0;
    form->m_gdtAnswerStarted = false;
    // The answer file is placed in a folder that does not exist, so starting the answer fails. It
    // shows GdtAnswerWriteFailed and asks to close.
    form->m_gdtAnswerFile = exchange + QStringLiteral("/missing/edvvst.gdt");
    dialogs.clear();
    EXPECT_FALSE(form->startGdtAnswer());
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::GdtAnswerWriteFailed]});
    EXPECT_EQ(form->closeRequests, 1);
}

// A stored stress test of the GDT patient answers with its results block.
TEST_F(GdtWindowTest, StressTestAnswersWithItsResults)
{
    writeRequest(Request6302);
    form->processGdtCommandLine();
    ASSERT_TRUE(dialogs.empty());
    const qint32 patient = currentPatient();
    // The fixed clock makes the block's 6200 and 6201 lines read 06052024 and 070809.
    form->clockSeam = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };

    QuietStressHost quiet;
    StressEngine engine(quiet);
    engine.program.name = QStringLiteral("Teszt");
    engine.program.targetHr = 146;
    engine.program.stageInterval = 1000;
    // Loads of 25, 75, 25 and 0 give the 75 reported as the highest load.
    for (int load : {25, 75, 25, 0}) {
        engine.program.currentLoad = load;
        engine.setErgometerLoad(0, load);
    }
    int k = 0;
    // Heart rates fed at 10-second ticks. 150 is the highest, which the Max HR line reports.
    for (int hr : {80, 150, 140, 100, 88, 85}) {
        engine.liveHr = hr;
        engine.tick(++k * 10000);
    }
    engine.program.recoveryStart = 20;
    MainWindowStressStore host(*form);
    StressRecordStore store(host);
    // Stores one test in the order the store takes it: begin, analysis record, snapshot, final
    // records, then the test. The last argument comes back as the 6227 line of the block.
    const auto storeOnce = [&] {
        store.beginTest();
        store.storeAnalysisRecord(nullptr, 0);
        store.storeSnapshot(0, 0);
        store.writeFinalRecords(engine);
        return store.storeTest(engine, QStringLiteral("00:35:  elfáradás"));
    };

    ASSERT_TRUE(storeOnce());
    QSqlQuery q = dm->openSql(QStringLiteral("select patientcode, ekgtype, octet_length(ekg) from ecg where code=?"),
                              {store.storedCode()});
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(0).toInt(), patient);
    EXPECT_EQ(q.value(1).toInt(), 22);
    const QByteArray bytes = answer();
    EXPECT_TRUE(testenv::strictGdt(bytes));
    const QByteArray block = QByteArray("0148402EKG00\r\n017620006052024\r\n0156201070809\r\n")
                             + "0326205Ergometria eredm\x82nyek: \r\n0326205Terhel\x82si program Teszt\r\n"
                             + "0226205Elv\xa0rt HR 146\r\n0196205Max HR 150\r\n0306205Maxim\xa0lis terhel\x82s 75\r\n"
                             + "0306205Recovery kezdete 0:20\r\n0346205Vissza\xa0ll\xa0si HR 88 (110%)\r\n"
                             + "0316205Vissza\xa0ll\xa0s ideje 0:30\r\n0266227" + "00:35:  elf\xa0rad\xa0s\r\n";
    EXPECT_TRUE(bytes.endsWith(block));
    // The answer is the 110-byte header of Request6302 followed only by this block, with no raw
    // block before it.
    EXPECT_EQ(bytes.size(), 110 + block.size());

    // Mode 3, or mode 1 answered No: stored, the answer as it was.
    form->m_gdtAnswerMode = 3;
    ASSERT_TRUE(storeOnce());
    form->m_gdtAnswerMode = 1;
    answers = {DialogResult::No};
    ASSERT_TRUE(storeOnce());
    EXPECT_EQ(dialogTexts(), QStringList{"GDT: Válasz írása?"});
    EXPECT_EQ(answer(), bytes);
    // All three stores are saved whatever the mode; only the answer file depends on it.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg where ekgtype=22")).toInt(), 3);
}
