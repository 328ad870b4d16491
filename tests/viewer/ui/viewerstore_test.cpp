// The viewer's store button and close query against a real database, with
// the main window played by a host that records what it is asked: which row
// is written for which patient, what follows only a committed row (GDT,
// parameter file, hand-over, list, upload, power-off), and what closing asks.
#include "../viewerfixture.h"

#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "tests/support/testenv.h"
#include "viewer/legacylink.h"
#include "viewer/statementedit.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerstate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <stdexcept>

using namespace sirmon;
using namespace viewertest;

namespace {

// Drives ViewerWindow's store, save-button and close paths against the fixture's database.
// StoreHost answers every host query from plain fields and counts or records each call.
// FakeLegacyLink records each command sent to the older device family and returns a settable
// acknowledgement, and CountingEditor accepts every statement edit with a fixed answer. Each test
// opens windows through received() under one owner widget, then presses Enter, the store button or
// Escape and checks rows, dialogs and host counters. StoreHost::now() always returns T, so stored
// dates, parameter-file entries and upload names compare exactly.
const QDateTime T(QDate(2011, 4, 5), QTime(14, 30, 15));

// Records each sendCommandWait call in sent, in call order, and answers with ack, so a test can
// change the device's acceptance between presses; legacyUserState returns users exactly as the
// test set it.
struct FakeLegacyLink : LegacyLink
{
    // One recorded command: the overall and per-try timeouts in milliseconds, the command byte and
    // its payload, kept so a test can compare all four.
    struct Sent { int totalMs, tryMs; quint8 cmd; QByteArray data; };
    std::vector<Sent> sent;
    // Defaults to true, so a hand-over reports acceptance unless a case sets it false.
    bool ack = true;
    // The reference cases change only user1Count before each store.
    LegacyUserState users;
    bool sendCommandWait(int totalMs, int tryMs, quint8 cmd, const QByteArray &data) override
    {
        sent.push_back({totalMs, tryMs, cmd, data});
        return ack;
    }
    LegacyUserState legacyUserState() const override { return users; }
};

// Counts each editing session and always accepts, listing statements 1 and 2 in entry 0 with only
// 2 checked. A test can tell from sessions whether the viewer opened the editor, and from the
// stored bytes whether the answer was written.
struct CountingEditor : StatementEditor
{
    int sessions = 0;
    StatementEditAnswer editStatements(QWidget *, const StatementEditRequest &) override
    {
        ++sessions;
        StatementEditAnswer a;
        a.accepted = true;
        a.listed[0] << 1 << 2;
        a.checked[0] << 2;
        return a;
    }
};

// The main window as the viewer sees it, recording every request.
struct StoreHost : ViewerHost
{
    // Starts at -99, so a test can tell a window that never called setViewedEcgCode from one that
    // passed 0 or a real code.
    qint32 viewed = -99;
    // Each counter is raised by one callback only: refreshes by recordingStored, connects by
    // connectDevice, powerOffs by powerOffDevice, askPowerOffs by postAskPowerOff and linkSets by
    // setLinkUp.
    int refreshes = 0, connects = 0, powerOffs = 0, askPowerOffs = 0, linkSets = 0;
    // Returned by linkedRawCode; in the first test 17 is stored as kutyuid 17, and 0 leaves
    // kutyuid null.
    qint32 linked = -1;
    // up is what linkUp reports; setLinkUp sets it, and connectDevice sets it from connectGives.
    // currentFamily answers newProtocol, and false sends the older-family reference path through
    // link.
    bool up = false, connectGives = true, currentFamily = true;
    int type = 0;
    // Null means the host has no older-family link; the test then expects one reconnect instead of
    // a sent command.
    FakeLegacyLink *link = nullptr;
    QString paramFile;
    // Owned by the host and handed out by statementEditor, so sessions keeps counting across every
    // window of a test.
    CountingEditor editor;
    // Upload.
    enum class Export { Ok, Fails, Throws } exportAs = Export::Ok;
    // The permissions are read before the file is written, so they show what the viewer itself
    // created for the file and for its directory.
    struct Exported { QString name; qint32 mode; QFile::Permissions file, dir; };
    std::vector<Exported> exports;
    QStringList posted;
    // Returned by every postFileToServer call; a case that sets another text checks the upload
    // error dialog.
    QString reply = QStringLiteral("UPLOAD OK\n");
    // GDT.
    bool gdt = false, started = false, due = false;
    int mode = 0;
    QString pdf;
    // Each GDT answer block in the order appended; a refused insert must leave it empty.
    std::vector<QList<GdtLine>> blocks;

    void refreshRecordingList() override {}
    void openSelectedInViewer() override {}
    bool moveRecordingSelection(int) override { return false; }
    void setViewedEcgCode(qint32 code) override { viewed = code; }
    StatementEditor *statementEditor() override { return &editor; }
    QDateTime now() const override { return T; }
    qint32 linkedRawCode() const override { return linked; }
    bool linkUp() const override { return up; }
    // The comma operator keeps both steps in one statement: the link is marked up and the call is
    // counted.
    void setLinkUp() override { up = true, ++linkSets; }
    bool newProtocol() const override { return currentFamily; }
    int deviceType() const override { return type; }
    // Counts the attempt, then sets up from connectGives and returns it, so a failed reconnect
    // leaves the link down.
    bool connectDevice() override
    {
        ++connects;
        return up = connectGives;
    }
    void powerOffDevice() override { ++powerOffs; }
    void postAskPowerOff() override { ++askPowerOffs; }
    LegacyLink *legacyLink() override { return link; }
    QString paramFilePath() const override { return paramFile; }
    void recordingStored() override { ++refreshes; }
    // The call is recorded before anything can throw, so the Throws case still leaves an entry.
    // Otherwise real bytes are written, giving the viewer a file to post and then remove.
    bool exportToFile(const QString &name, qint32 m) override
    {
        exports.push_back({name, m, QFileInfo(name).permissions(), QFileInfo(QFileInfo(name).path()).permissions()});
        if (exportAs == Export::Throws)
            throw std::runtime_error("disk full");
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write("VISTU archive");
        return exportAs == Export::Ok;
    }
    // The check runs at post time: the exported file must still exist when it is posted, although
    // the test later expects it gone.
    QString postFileToServer(const QString &name) override
    {
        posted << name;
        EXPECT_TRUE(QFile::exists(name));
        return reply;
    }
    bool gdtMode() const override { return gdt; }
    int gdtAnswerMode() const override { return mode; }
    bool gdtAnswerStarted() const override { return started; }
    QString gdtPdfFile() const override { return pdf; }
    bool gdtAnswerDue() const override { return due; }
    void setGdtAnswerDue(bool d) override { due = d; }
    // Stores the block and marks the answer started, which the close path later reads through
    // gdtAnswerStarted.
    bool appendGdtAnswer(const QList<GdtLine> &block) override
    {
        blocks.push_back(block);
        started = true;
        return true;
    }
};

// SHA-1 of a byte array, used to compare stored recordings without printing them whole.
QByteArray sha(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha1); }

// Sends a press and then a release straight to the widget at pos, with the global position mapped
// from it. sendEvent is synchronous, so the handlers have run when click returns; the release
// reports no buttons still held.
void click(QWidget *w, QPoint pos, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), QPointF(w->mapToGlobal(pos)), button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// Fixture on ViewerDb's database. Each test gets reset settings and text tables, a new program
// directory, one parentless owner widget for its windows, and a StoreHost and patient record
// shared by every window it opens.
class ViewerStore : public ViewerDb
{
protected:
    // Globals are reset before the base setup. patientInfo copies the base fixture's patient code
    // afterwards, so windows opened with it name that patient.
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        // A new directory per test, ending in a slash so file names can be appended directly.
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        // Both are globals that would otherwise carry over from an earlier test; the close tests
        // set TypeSwitchDown and read DialogJustClosed.
        TypeSwitchDown = false;
        DialogJustClosed = false;
        ViewerDb::SetUp();
        owner = std::make_unique<QWidget>();
        patientInfo.code = patient;
        patientInfo.name = QStringLiteral("Kiss Anna");
    }
    // Windows still open are marked stored before the owner is destroyed, so their destruction
    // asks nothing and records no dialog. AutoPowerOff, which some tests turn on, is put back to
    // false.
    void TearDown() override
    {
        for (ViewerWindow *f : owner->findChildren<ViewerWindow *>())
            f->notStored = false;
        owner.reset();
        AutoPowerOff = false;
        ViewerDb::TearDown();
    }
    // A just-received recording as the real-time measurement leaves it.
    ViewerWindow *received(const QByteArray &block, int kind, bool pc = true, bool asReference = false,
                           const ViewerPatient *who = nullptr)
    {
        // openJustReceived can return null, hence the check. who defaults to the fixture's
        // patient. pc sets slot 1's PC flag and asReference sets storeAsReference; the window is
        // then sized and drawn, so statement regions exist for later clicks.
        ViewerWindow *f = ViewerWindow::openJustReceived(owner.get(), &host, dm.get(), bytes(block), kind,
                                                         who ? who : &patientInfo);
        if (f) {
            f->pcFlags[1] = pc ? 1 : 0;
            f->storeAsReference = asReference;
            f->resize(900, 640);
            f->redraw();
        }
        return f;
    }
    // Counts ecg rows matching a raw SQL condition placed after where; the default 1=1 counts all
    // of them.
    int rows(const QString &where = QStringLiteral("1=1"))
    {
        return dm->queryValue(QStringLiteral("select count(*) from ecg where ") + where).toInt();
    }
    // Counts recorded dialogs whose text equals the message table entry, so a message shown twice
    // gives 2.
    int said(MessageId message) const
    {
        return int(std::count_if(dialogs.begin(), dialogs.end(), [&](const DialogRequest &r) {
            return r.text == MessageTable[message];
        }));
    }
    // Makes every ecg insert fail inside the database with a named exception. The exception is
    // committed first because the trigger refers to it; the refused-insert test later drops the
    // trigger only.
    void refuseInserts()
    {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("create exception test_refused 'refused by the test'"));
        w.commit();
        WriteScope t(*dm);
        t.execSql(QStringLiteral("create trigger test_refuse_ins for ecg before insert as begin "
                                 "exception test_refused; end"));
        t.commit();
    }
    // Writes the header as upper-case hex text into the patient row; the older-family test
    // compares the first 32 stored bytes with these.
    void setHeader(qint32 code, const QByteArray &header)
    {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("update patient set header=? where code=?"),
                  {QString::fromLatin1(header.toHex().toUpper()), code});
        w.commit();
    }
    // A point inside the first statement region of the report picture.
    static QPoint firstStatement(const ViewerWindow &f)
    {
        // Region 1 of the rendered output; a zero left edge is taken to mean nothing was drawn.
        const StatementRegion &r = f.output().statementRegions[1];
        EXPECT_NE(r.left, 0) << "no statement drawn";
        // Two pixels inside the left edge and halfway down, each rounded down to even by clearing
        // the low bit; left 37, top 100 and bottom 121 give (38, 110).
        return {(r.left + 2) & ~1, ((r.top + r.bottom) / 2) & ~1};
    }

    // Parent of every window a test opens, so resetting it in TearDown destroys them all.
    std::unique_ptr<QWidget> owner;
    StoreHost host;
    ViewerPatient patientInfo;
};

} // namespace

// A PC recording stored with Enter: the row is built from the viewer's own copy, not from the
// caller's buffer, and the link code, dates and window state follow the commit.
TEST_F(ViewerStore, ReceivedPcRecordingIsStoredFromTheViewersOwnCopy)
{
    // Preconditions on the input: a full 12288-byte block with bit 0x40 of its first byte set.
    QByteArray buffer = recording(7);
    ASSERT_EQ(buffer.size(), 12288);
    ASSERT_EQ(quint8(buffer[0]) & 0x40, 0x40);
    // Kept before the buffer is overwritten, to compare with the stored ekg.
    const QByteArray sent = buffer;
    host.linked = 17;
    ViewerWindow *f = received(buffer, 7);
    ASSERT_TRUE(f);
    // The device's buffer is refilled by a later download or run.
    buffer.fill('\x5A');
    QTest::keyClick(f, Qt::Key_Return);

    // Exactly one row; the columns are read by position in the order of the select.
    ASSERT_EQ(rows(), 1);
    QSqlQuery q = dm->openSql(QStringLiteral(
        "select code, patientcode, ekg, ekgtype, pc, referencia, kutyuid, kutyupatid, kutyuekgdate, ekgdate, lastmod "
        "from ecg"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toInt(), patient);
    EXPECT_EQ(q.value(2).toByteArray(), sent);
    EXPECT_EQ(q.value(3).toInt(), 7);
    // The T/F flags are stored as text that may be padded, hence the trimming.
    EXPECT_EQ(q.value(4).toString().trimmed(), "T");
    EXPECT_EQ(q.value(5).toString().trimmed(), "F");
    EXPECT_EQ(q.value(6).toInt(), 17);
    // The kutyupat columns stay null for this store.
    EXPECT_TRUE(q.value(7).isNull());
    EXPECT_TRUE(q.value(8).isNull());
    // Both dates equal T because the host's clock is fixed.
    EXPECT_EQ(q.value(9).toDateTime(), T);
    EXPECT_EQ(q.value(10).toDateTime(), T);
    const qint32 code = q.value(0).toInt();
    q.finish();
    // The window's code, the host's viewed code and notStored all follow the new row, and the
    // single RecordingStored message is shown.
    EXPECT_EQ(f->ecgCodes[1], code);
    EXPECT_EQ(host.viewed, code);
    EXPECT_FALSE(f->notStored);
    EXPECT_EQ(said(MessageId::RecordingStored), 1);
    // After storing, the store button hides, the opinion page is offered and the host is told once
    // to refresh and once that the link is up.
    EXPECT_FALSE(f->storeButton->isVisibleTo(f));
    EXPECT_TRUE(f->pageVisible(ViewerPage::Opinion));
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(host.linkSets, 1);
    EXPECT_TRUE(host.link == nullptr && host.connects == 0);   // a PC recording is not handed over
    // Enter and Ctrl+S store nothing more.
    QTest::keyClick(f, Qt::Key_Return);
    QTest::keyClick(f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(rows(), 1);

    // Without a raw recording of the run: no link.
    host.linked = 0;
    // The same saved bytes in a second window; with linked at 0 the row gets a null kutyuid
    // instead of 0.
    ViewerWindow *g = received(sent, 7);
    ASSERT_TRUE(g);
    g->storeButton->click();
    EXPECT_EQ(rows(QStringLiteral("kutyuid is null")), 1);
    EXPECT_EQ(rows(), 2);
}

// An insert the database refuses must leave everything as it was: no row, an error shown, nothing
// sent, exported, written or powered off. Once the trigger is dropped, the same window stores and
// every follow-up runs.
TEST_F(ViewerStore, RefusedInsertKeepsTheRecordingUnstoredAndDoesNothingElse)
{
    // The parameter file starts with a patient section, so a committed store would add entries;
    // its bytes are compared afterwards to show nothing was written.
    const QString param = testenv::freshDir(QStringLiteral("param")) + QStringLiteral("/p.txt");
    {
        QFile pf(param);
        ASSERT_TRUE(pf.open(QIODevice::WriteOnly));
        pf.write("[Paciens1]\r\nNev=Kiss Anna\r\n");
    }
    host.paramFile = param;
    // GDT, the legacy link, power-off and, below, upload are all armed, so each follow-up would
    // leave a trace if it ran.
    host.gdt = true;
    host.mode = 0;
    FakeLegacyLink link;
    host.link = &link;
    AutoPowerOff = true;
    refuseInserts();
    // pc false makes this a device recording, so a committed store would also use the link.
    ViewerWindow *f = received(recording(7), 7, false);
    ASSERT_TRUE(f);
    f->uploadAfterStore = true;
    QTest::keyClick(f, Qt::Key_Return);

    EXPECT_EQ(rows(), 0);
    ASSERT_FALSE(dialogs.empty());
    // The database's exception text must reach the error dialog.
    EXPECT_TRUE(dialogs.back().text.contains(QStringLiteral("refused by the test"))) << dialogs.back().text.toStdString();
    EXPECT_EQ(dialogs.back().type, DialogType::Error);
    EXPECT_TRUE(f->notStored);
    EXPECT_TRUE(f->storeButton->isVisibleTo(f));
    EXPECT_EQ(f->ecgCodes[1], 0);
    EXPECT_TRUE(host.blocks.empty());
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(host.exports.empty());
    // The sum is zero only if each counter is zero, since none can go below zero.
    EXPECT_EQ(host.refreshes + host.powerOffs + host.connects, 0);
    QFile pf(param);
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pf.readAll(), QByteArray("[Paciens1]\r\nNev=Kiss Anna\r\n"));
    pf.close();
    // The statement editor never sees an unstored recording.
    click(f->reportPicture(), firstStatement(*f), Qt::RightButton);
    EXPECT_EQ(host.editor.sessions, 0);
    EXPECT_EQ(rows(), 0);
    // Closing still asks.
    dialogs.clear();
    // Answering No keeps the window open, so close() returns false.
    answer = [](const DialogRequest &) { return int(DialogResult::No); };
    EXPECT_FALSE(f->close());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("ECG nincs tárolva! Valóban kilép?"));

    // The database takes it again: one press, one row, and the rest follows.
    {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("drop trigger test_refuse_ins"));
        w.commit();
    }
    // Later dialogs get the fixture's default answer again.
    answer = nullptr;
    link.ack = true;
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(host.blocks.size(), 1u);
    EXPECT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(host.exports.size(), 1u);
    // One power-off, because AutoPowerOff is still on.
    EXPECT_EQ(host.powerOffs, 1);
}

// Patient A's viewer while patient B is selected in the main window: the
// row, the header bytes inside it and the hand-over all name A.
TEST_F(ViewerStore, OlderFamilyReferenceNamesTheViewersPatient)
{
    // Distinct byte patterns, e.g. headerA[0] is 0xA0 and headerB[0] is 0x10, so a stored header
    // shows whose it is.
    QByteArray headerA(32, 0), headerB(32, 0);
    for (int i = 0; i < 32; ++i) {
        headerA[i] = char(0xA0 + i);
        headerB[i] = char(0x10 + i);
    }
    setHeader(patient, headerA);
    qint32 b = 0;
    {
        WriteScope w(*dm);
        // Patient B gets its own header and is never the viewer's patient.
        b = w.insertReturningKey(QStringLiteral("insert into patient (name, header) values ('B', ?) returning code"),
                                 {QString::fromLatin1(headerB.toHex())});
        w.commit();
    }
    // Older protocol family, so each store hands the reference over through link.
    host.currentFamily = false;
    FakeLegacyLink link;
    host.link = &link;
    // A 12288-byte kind-3 block; the device type decides how much of it is stored.
    const QByteArray block = recording(3, 12288);

    // Per case: device type, whether the link acknowledges, the reported user-1 count, then the
    // expected kind, stored size, message and whether the button stays visible.
    struct Case { int deviceType; bool ack; int user1Count; int kind, size; MessageId message; bool buttonStays; };
    const Case cases[] = {
        {3, true, 3, 3, 12288, MessageId::ReferenceAccepted, false},
        {3, false, 3, 3, 12288, MessageId::ReferenceNotAcceptedRecorderNotEmpty, true},
        {3, false, 255, 3, 12288, MessageId::ReferenceNotAccepted, true},
        {2, true, 3, 1, 8192, MessageId::ReferenceAccepted, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.deviceType << " ack " << c.ack << " count " << c.user1Count);
        host.type = c.deviceType;
        link.ack = c.ack;
        link.users.user1Count = c.user1Count;
        // Per-case state is reset, so each case's counts start at zero and the link starts down.
        link.sent.clear();
        host.connects = 0;
        host.up = false;
        dialogs.clear();
        const int before = rows();
        ViewerWindow *f = received(block, 3, false);
        ASSERT_TRUE(f);
        ASSERT_EQ(f->model().slotAttr[1], 1);
        f->storeButton->click();
        ASSERT_EQ(rows(), before + 1);
        QSqlQuery q = dm->openSql(
            QStringLiteral("select ekg, ekgtype, patientcode, referencia, pc from ecg where code=?"), {f->ecgCodes[1]});
        ASSERT_TRUE(q.isValid());
        const QByteArray ekg = q.value(0).toByteArray();
        EXPECT_EQ(ekg.size(), c.size);
        EXPECT_EQ(q.value(1).toInt(), c.kind);
        EXPECT_EQ(q.value(2).toInt(), patient);
        EXPECT_EQ(q.value(3).toString().trimmed(), "T");
        EXPECT_EQ(q.value(4).toString().trimmed(), "F");
        q.finish();
        // The row holds patient A's header followed by the block from byte 32 up to the case size,
        // and the window's own blob has the same header.
        EXPECT_EQ(ekg.left(32), headerA);
        EXPECT_EQ(ekg.mid(32), block.mid(32, c.size - 32));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(f->model().slotBlobs[1].data()), 32), headerA);
        // One command per press, carrying A's header, with a 10000 ms overall and 1000 ms per-try
        // wait.
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(link.sent[0].cmd, 231);
        EXPECT_EQ(link.sent[0].totalMs, 10000);
        EXPECT_EQ(link.sent[0].tryMs, 1000);
        EXPECT_EQ(link.sent[0].data, headerA);
        EXPECT_EQ(said(c.message), 1);
        // A refusal is followed by one reconnect; an acknowledgement by none.
        EXPECT_EQ(host.connects, c.ack ? 0 : 1);
        EXPECT_EQ(f->storeButton->isVisibleTo(f), c.buttonStays);
        if (c.buttonStays) {
            // A second press stores a second row and tries again.
            f->storeButton->click();
            EXPECT_EQ(rows(), before + 2);
            EXPECT_EQ(link.sent.size(), 2u);
        }
        f->close();
    }
    // No link to the older family at all: reconnect, then the user slots decide.
    host.link = nullptr;
    host.type = 3;
    dialogs.clear();
    ViewerWindow *f = received(block, 3, false);
    ASSERT_TRUE(f);
    f->storeButton->click();
    EXPECT_EQ(host.connects, 1);
    EXPECT_EQ(said(MessageId::ReferenceNotAcceptedRecorderNotEmpty), 1);
    EXPECT_TRUE(f->storeButton->isVisibleTo(f));
    // Across every case, no row ever names patient B.
    EXPECT_EQ(rows(QStringLiteral("patientcode=") + QString::number(b)), 0);
}

// Storing needs the viewer's own patient row to exist at store time and a copy of full length.
// Otherwise NoPatientSelected or an error is shown and nothing is written.
TEST_F(ViewerStore, NoRowOfTheViewersPatientStoresNothing)
{
    const QByteArray block = recording(7);
    // Runs one statement in its own committed write scope.
    const auto run = [&](const QString &sql) {
        WriteScope w(*dm);
        w.execSql(sql);
        w.commit();
    };
    // The viewer's patient deleted after it opened, another one left; then
    // none at all.
    run(QStringLiteral("insert into patient (name) values ('Other')"));
    ViewerWindow *f = received(block, 7);
    ASSERT_TRUE(f);
    // The viewer's patient is deleted after opening while 'Other' remains; the viewer must not
    // fall back on it.
    run(QStringLiteral("delete from patient where code=") + QString::number(patient));
    f->storeButton->click();
    EXPECT_EQ(said(MessageId::NoPatientSelected), 1);
    run(QStringLiteral("delete from patient"));
    f->storeButton->click();
    EXPECT_EQ(said(MessageId::NoPatientSelected), 2);
    EXPECT_TRUE(f->notStored);
    EXPECT_EQ(f->ecgCodes[1], 0);
    // Opened without any patient; one added later is not the viewer's.
    ViewerWindow *g = ViewerWindow::openJustReceived(owner.get(), &host, dm.get(), bytes(block), 7, nullptr);
    ASSERT_TRUE(g);
    {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into patient (name) values ('Later')"));
        w.commit();
    }
    g->storeRecording();
    EXPECT_EQ(said(MessageId::NoPatientSelected), 3);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(host.refreshes, 0);
    // A copy shorter than its kind's block is refused too.
    ViewerWindow *h = received(block, 7);
    ASSERT_TRUE(h);
    // patientCode is set to an existing row, so only the length check can refuse.
    h->patientCode = dm->queryValue(QStringLiteral("select max(code) from patient")).toInt();
    // The copy's recorded length is cut below the kind-7 block.
    h->model().blobLengths[1] = 8192;
    h->storeRecording();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(h->notStored);
    EXPECT_EQ(dialogs.back().type, DialogType::Error);
}

// Escape on an unstored recording asks once with Yes and No. The text follows TypeSwitchDown; Yes
// closes and asks for power-off only when the link is up; No keeps the window and swallows the
// answer's key-up.
TEST_F(ViewerStore, CloseQueryAsksForAnUnstoredRecording)
{
    const QByteArray block = recording(7);
    struct Case { bool typeSwitchDown; int answer; bool linkUp; bool closes; int askPowerOff; const char *text; };
    const Case cases[] = {
        {false, DialogResult::No, true, false, 0, "ECG nincs tárolva! Valóban kilép?"},
        {true, DialogResult::No, false, false, 0, "Referencia nincs tárolva! Valóban kilép?"},
        {false, DialogResult::Yes, true, true, 1, "ECG nincs tárolva! Valóban kilép?"},
        {true, DialogResult::Yes, false, true, 0, "Referencia nincs tárolva! Valóban kilép?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TypeSwitchDown = c.typeSwitchDown;
        host.up = c.linkUp;
        host.askPowerOffs = 0;
        dialogs.clear();
        answer = [&](const DialogRequest &) { return c.answer; };
        // A QPointer, so the window's deletion shows as null.
        QPointer<ViewerWindow> f = received(block, 7);
        ASSERT_TRUE(f);
        f->show();
        f->setCurrentPage(ViewerPage::Report);
        QTest::keyClick(f, Qt::Key_Escape);
        // Deferred deletions are run now, so a closed window is already gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Yes | DialogButton::No));
        EXPECT_EQ(f.isNull(), c.closes);
        EXPECT_EQ(host.askPowerOffs, c.askPowerOff);
        if (!c.closes) {
            // The key-up of the answer is gone: the next keys are the user's.
            EXPECT_FALSE(DialogJustClosed);
            // Up doubles ViewerGain from 1.0 to 2.0, showing the key reached the viewer.
            ViewerGain = 1.0;
            QTest::keyClick(f, Qt::Key_Up);
            EXPECT_EQ(ViewerGain, 2.0);
            // Marked stored, so this close asks nothing.
            f->notStored = false;
            f->close();
        }
    }
}

// After a collection the toolbar's "Mentés" is the save a user reaches for:
// it stores the recording (on every page) until it is stored, and then goes
// back to writing the parameter table; closing unstored still asks.
TEST_F(ViewerStore, SaveButtonStoresAnUnstoredRecording)
{
    const QByteArray block = recording(7);
    // The same checks on the report page and on the parameter page.
    for (const ViewerPage page : {ViewerPage::Report, ViewerPage::Params}) {
        SCOPED_TRACE(int(page));
        dialogs.clear();
        const int before = rows();
        QPointer<ViewerWindow> f = received(block, 7);
        ASSERT_TRUE(f);
        f->show();
        f->setCurrentPage(page);
        // While unstored the button is enabled, labelled as shown and shares the store button's
        // tooltip.
        EXPECT_TRUE(f->saveTableButton->isEnabled());
        EXPECT_EQ(f->saveTableButton->text(), QStringLiteral("Mentés"));
        EXPECT_EQ(f->saveTableButton->toolTip(), f->storeButton->toolTip());
        QTest::mouseClick(f->saveTableButton, Qt::LeftButton);
        EXPECT_EQ(rows(), before + 1);
        EXPECT_FALSE(f->notStored);
        EXPECT_EQ(said(MessageId::RecordingStored), 1);
        // Stored: back to the table, enabled on the parameter page only.
        EXPECT_EQ(f->saveTableButton->isEnabled(), page == ViewerPage::Params);
        EXPECT_EQ(f->saveTableButton->toolTip(),
                  QStringLiteral("Paraméterek rögzítése lemezen szöveg vagy Excel formátumban "));
        dialogs.clear();
        // Escape after storing closes without any dialog.
        QTest::keyClick(f, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.isNull());
        EXPECT_TRUE(dialogs.empty());
    }
    // A stored recording opened again: "Mentés" writes the table only.
    QPointer<ViewerWindow> g = received(block, 7);
    ASSERT_TRUE(g);
    // Marked stored before either page is shown; visiting Params and returning leaves the button
    // disabled on the report page.
    g->notStored = false;
    g->setCurrentPage(ViewerPage::Params);
    g->setCurrentPage(ViewerPage::Report);
    EXPECT_FALSE(g->saveTableButton->isEnabled());
    g->close();
}

// In GDT mode, closing writes the report PDF to the requested file only when an answer was
// started, and kind 0 writes none. A throwing writer shows a timed error, yet the window still
// closes.
TEST_F(ViewerStore, ClosingWritesTheRequestedPdfOnlyForAnAnswerThatWasStarted)
{
    host.gdt = true;
    host.pdf = testenv::freshDir(QStringLiteral("pdf")) + QStringLiteral("/report.pdf");
    QStringList written;
    // calls is how many times the PDF hook must run.
    struct Case { int kind; std::size_t size; bool started; bool throws; int calls; };
    const Case cases[] = {
        {7, 0, true, false, 1}, {1, 8192, true, false, 1}, {21, 0, true, false, 1},
        {7, 0, false, false, 0}, {0, 0, true, false, 0}, {7, 0, true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " started " << c.started << " throws " << c.throws);
        host.started = c.started;
        written.clear();
        dialogs.clear();
        QPointer<ViewerWindow> f = received(recording(c.kind, c.size), c.kind);
        ASSERT_TRUE(f);
        f->notStored = false;
        // Records each name and throws in the failing case; the close then uses this hook for the
        // report.
        f->savePdfReportHook = [&](const QString &name) {
            written << name;
            if (c.throws)
                throw std::runtime_error("printer gone");
            return true;
        };
        // close() returns true in every case, including when the hook throws.
        EXPECT_TRUE(f->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.isNull());
        EXPECT_EQ(written.size(), c.calls);
        if (c.calls) {
            EXPECT_EQ(written[0], host.pdf);
        }
        // A failure is shown, closing itself after GDTTimeOut.
        EXPECT_EQ(dialogs.size(), c.throws ? 1u : 0u);
        if (c.throws) {
            EXPECT_TRUE(dialogs[0].timed);
            EXPECT_EQ(dialogs[0].seconds, GDTTimeOut);
        }
    }
}

// Without a stand-in the close writes the report itself: a whole PDF in the
// requested file and nothing else beside it.
TEST_F(ViewerStore, ClosingWritesTheReportPdfTheRequestNamed)
{
    host.gdt = true;
    host.started = true;
    const QString dir = testenv::freshDir(QStringLiteral("gdtpdf"));
    host.pdf = dir + QStringLiteral("/report.pdf");
    QPointer<ViewerWindow> f = received(recording(6), 6);
    ASSERT_TRUE(f);
    f->notStored = false;
    EXPECT_TRUE(f->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialogs.empty());
    // The directory, hidden entries included, holds only report.pdf, so nothing else is left
    // beside it.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("report.pdf")});
    // An external PDF info program must finish within 30 seconds, exit 0 and print a page count.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {host.pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:"));
}

// A store appends a dated entry to the patient section and raises the count in Main. With no
// count, FelvetelDB=1 and Felvetel1 appear; from 4, the count becomes 5 and Felvetel5 follows
// Felvetel4.
TEST_F(ViewerStore, ParameterFileLogsTheStoredRecording)
{
    struct Case { QByteArray before, after; };
    const Case cases[] = {
        {"[Main]\r\nX=1\r\n[Paciens1]\r\nNev=Kiss Anna\r\n",
         "[Main]\r\nX=1\r\nFelvetelDB=1\r\n[Paciens1]\r\nNev=Kiss Anna\r\nFelvetel1=2011.04.05.14:30:15\r\n"},
        {"[Main]\r\nFelvetelDB=4\r\n[Paciens1]\r\nFelvetel4=2010.01.01.10:00:00\r\n",
         "[Main]\r\nFelvetelDB=5\r\n[Paciens1]\r\nFelvetel4=2010.01.01.10:00:00\r\nFelvetel5=2011.04.05.14:30:15\r\n"},
    };
    const QString dir = testenv::freshDir(QStringLiteral("param"));
    for (const Case &c : cases) {
        // Same path for each case, truncated and rewritten.
        host.paramFile = dir + QStringLiteral("/p.txt");
        QFile f(host.paramFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.before);
        f.close();
        ViewerWindow *v = received(recording(7), 7);
        ASSERT_TRUE(v);
        v->storeButton->click();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.after);
        f.close();
    }
}

// Upload exports into a private directory with owner-only permissions and posts only after a
// successful export. File and directory are removed in every case, and the row stays stored.
TEST_F(ViewerStore, UploadUsesAPrivateFileAndRemovesIt)
{
    const QRegularExpression name(QStringLiteral("^20110405143015[0-9A-F]{4}\\.vpd$"));
    struct Case { StoreHost::Export exportAs; QString reply; bool posted; bool error; };
    const Case cases[] = {
        {StoreHost::Export::Ok, QStringLiteral("UPLOAD OK\n"), true, false},
        {StoreHost::Export::Ok, QStringLiteral("ERROR"), true, true},
        {StoreHost::Export::Throws, QString(), false, true},
        {StoreHost::Export::Fails, QString(), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString() + " export " + std::to_string(int(c.exportAs)));
        host.exportAs = c.exportAs;
        host.reply = c.reply;
        host.exports.clear();
        host.posted.clear();
        dialogs.clear();
        ViewerWindow *f = received(recording(7), 7);
        ASSERT_TRUE(f);
        f->uploadAfterStore = true;
        // A fixed 0x0A3F gives the suffix 0A3F, so the name is 20110405143015 from T followed by
        // 0A3F.vpd.
        f->uploadRandom = [] { return quint16(0x0A3F); };
        f->storeButton->click();
        ASSERT_EQ(host.exports.size(), 1u);
        const auto &e = host.exports[0];
        const QFileInfo file(e.name);
        EXPECT_EQ(file.fileName(), QStringLiteral("201104051430150A3F.vpd"));
        EXPECT_TRUE(name.match(file.fileName()).hasMatch());
        EXPECT_EQ(e.mode, 1);
        // Masking with 0x7777 keeps every owner, user, group and other bit; only owner and user
        // read-write remain set.
        EXPECT_EQ(e.file & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        EXPECT_EQ(e.dir & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                      | QFile::WriteUser | QFile::ExeUser);
        // The directory must not be the shared temp directory itself.
        EXPECT_NE(QFileInfo(file.path()).canonicalFilePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
        EXPECT_EQ(host.posted.size(), c.posted ? 1 : 0);
        // Both the file and its directory are gone once the store returns.
        EXPECT_FALSE(file.exists());
        EXPECT_FALSE(QFileInfo::exists(file.path()));
        const bool shown = std::any_of(dialogs.begin(), dialogs.end(), [](const DialogRequest &r) {
            return r.text == QStringLiteral("Error uploading file to server!") && r.type == DialogType::Error;
        });
        EXPECT_EQ(shown, c.error);
        // A failed upload never undoes the stored row.
        EXPECT_EQ(rows(QStringLiteral("code=") + QString::number(f->ecgCodes[1])), 1);
    }
}

// Each store powers off once only when AutoPowerOff is on.
TEST_F(ViewerStore, PowerOffFollowsTheSetting)
{
    for (bool on : {false, true}) {
        AutoPowerOff = on;
        host.powerOffs = 0;
        ViewerWindow *f = received(recording(7), 7);
        ASSERT_TRUE(f);
        f->storeButton->click();
        EXPECT_EQ(host.powerOffs, on ? 1 : 0);
    }
}

// The statement editor after a store writes the new row and no other; kinds
// whose bytes hold no statements stay as stored.
TEST_F(ViewerStore, StatementEditAfterStoreWritesTheNewRowOnly)
{
    const QByteArray seven = recording(7);
    // Two older rows with the same bytes catch an edit written to the wrong row.
    insertEcg(500, QDateTime(QDate(2010, 1, 1), QTime(8, 0)), 7, seven);
    insertEcg(501, QDateTime(QDate(2010, 1, 2), QTime(8, 0)), 7, seven);
    // Hashes of rows 500 and 501 in code order; the loop starts from isValid because openSql
    // returns the query on its first row.
    const auto hashes = [&] {
        QList<QByteArray> h;
        QSqlQuery q = dm->openSql(QStringLiteral("select ekg from ecg where code in (500, 501) order by code"));
        for (bool ok = q.isValid(); ok; ok = q.next())
            h << sha(q.value(0).toByteArray());
        return h;
    };
    const QList<QByteArray> before = hashes();
    ASSERT_EQ(before.size(), 2);
    ViewerWindow *f = received(seven, 7);
    ASSERT_TRUE(f);
    f->storeButton->click();
    const qint32 code = f->ecgCodes[1];
    ASSERT_GT(code, 0);
    ASSERT_TRUE(code != 500 && code != 501);
    // Redrawn after storing, so the statement regions exist before the right-click.
    f->redraw();
    click(f->reportPicture(), firstStatement(*f), Qt::RightButton);
    EXPECT_EQ(host.editor.sessions, 1);
    const QByteArray now = dm->openSql(QStringLiteral("select ekg from ecg where code=?"), {code}).value(0).toByteArray();
    // The editor's answer changed the stored bytes of the new row.
    EXPECT_NE(sha(now), sha(seven));
    EXPECT_EQ(now.mid(8048 + 2, 1), QByteArray(1, '\1'));   // rhythm statement 2 checked
    // The older rows are unchanged.
    EXPECT_EQ(hashes(), before);

    for (int kind : {18, 8}) {
        SCOPED_TRACE(kind);
        const QByteArray block = recording(kind);
        ViewerWindow *g = received(block, kind);
        ASSERT_TRUE(g);
        g->storeButton->click();
        ASSERT_GT(g->ecgCodes[1], 0);
        g->setCurrentPage(ViewerPage::Opinion);
        // These kinds draw no statements; one is placed under the pointer
        // so that only the kind can refuse the editor.
        auto &regions = const_cast<ReportOutput &>(g->output()).statementRegions;
        regions[1] = {10, 10, 40, 40, 11101};
        // Region 2 is emptied so only region 1 can be hit.
        regions[2] = {};
        const int sessions = host.editor.sessions;
        click(g->opinionPicture(), QPoint(20, 20), Qt::RightButton);
        // No session was opened, and the row's bytes are still the block as stored.
        EXPECT_EQ(host.editor.sessions, sessions);
        EXPECT_EQ(dm->openSql(QStringLiteral("select ekg from ecg where code=?"), {g->ecgCodes[1]}).value(0).toByteArray(),
                  block);
    }
}
