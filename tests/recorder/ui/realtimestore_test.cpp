// The real-time window's storing against a real embedded database: the raw
// save, the 16-second section and the comment, with a trigger that refuses
// one patient's rows and one comment to show what a failed write leaves.
#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "recorder/rawrecording.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimeeffects.h"
#include "recorder/ui/realtimewindow.h"
#include "tests/recorder/linkfixture.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

using namespace sirmon;

namespace {

// Device for the store tests: asking it to store a raw recording saves through the window. form
// must be set by makeForm before that happens.
struct Device : RealtimeDevice
{
    RealtimeWindow *form = nullptr;
    bool connectDevice() override { return true; }
    int deviceType() const override { return 11; }
    bool newProtocol() const override { return true; }
    void startStreaming() override {}
    void stopStreaming() override {}
    void startDeviceCollection() override {}
    void sendStatusQuery() override {}
    bool storeRawRecording(int) override { return form->saveRawRecording(); }
};

// Host fake that counts refreshes, GDT blocks and uploads and returns a fixed clock. editComment
// stores the text it was shown, then answers with edited, or cancels when edited is a null string.
struct Store : RawStoreHost
{
    Database *db = nullptr;
    QDateTime clock{QDate(2024, 5, 6), QTime(7, 8, 9)};
    qint32 linked = -1;
    int refreshes = 0, gdtBlocks = 0, uploads = 0;
    QString paramFile;
    QString edited;   // what the editor leaves; null: cancelled
    QString editorShown;
    Database &database() override { return *db; }
    QDateTime now() const override { return clock; }
    void setLinkedRawCode(qint32 code) override { linked = code; }
    void recordingsChanged() override { ++refreshes; }
    QString paramFilePath() const override { return paramFile; }
    void appendRawGdtAnswer(const QDateTime &) override { ++gdtBlocks; }
    bool editComment(QString &text) override
    {
        editorShown = text;
        if (edited.isNull())
            return false;
        text = edited;
        return true;
    }
    void uploadAfterStore() override { ++uploads; }
};

// The patient code that the insert trigger created in SetUp rejects.
constexpr int Refused = 666;

class RealtimeStore : public ::testing::Test
{
protected:
    // The patients and the exception are committed in one scope before the triggers that raise the
    // exception are created in a second one. One trigger rejects ecg inserts for patient 666; the
    // other rejects updates that set the comment 'tilos'.
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        DateTimeFormatStr = QStringLiteral("yyyy.mm.dd hh:nn");
        RecordLength = 90000;
        RealtimeWindowActive = true;
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        db = std::make_unique<Database>(s);
        db->open();
        {
            WriteScope w(*db);
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
            w.execSql(QStringLiteral("insert into patient (code, name) values (666, 'Hibas')"));
            w.execSql(QStringLiteral("create exception test_refused 'refused by the test'"));
            w.commit();
        }
        {
            WriteScope w(*db);
            w.execSql(QStringLiteral("create trigger test_refuse_ins for ecg before insert as begin "
                                     "if (new.patientcode = 666) then exception test_refused; end"));
            w.execSql(QStringLiteral("create trigger test_refuse_upd for ecg before update as begin "
                                     "if (new.comment = 'tilos') then exception test_refused; end"));
            w.commit();
        }
        store.db = db.get();
        link = std::make_unique<RecorderLink>();
        link->setTransport(&transport);
        link->setEffects(&effects);
        path = std::make_unique<SignalPath>();
        // Every dialog is recorded and answered with answer, so tests can check the message texts
        // and choose the reply. The previous handler is restored in TearDown.
        previousHandler = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return answer;
        });
    }
    void TearDown() override
    {
        // Marks the recording as saved before the form is destroyed, so teardown does not meet a
        // run left unsaved by a test.
        if (form)
            form->recordingSaved = true;
        form.reset();
        setDialogHandler(previousHandler);
    }

    void makeForm()
    {
        RealtimeWindow::Deps deps;
        deps.link = link.get();
        deps.path = path.get();
        deps.device = &device;
        deps.store = &store;
        form = std::make_unique<RealtimeWindow>(deps);
        form->resize(1000, 700);
        form->show();
        // device.form and the effects are set only after construction, because both need the
        // finished window.
        device.form = form.get();
        effects.setForm(form.get());
        // A 10 ms interval keeps the waits in the analysis test short.
        form->setGaugeInterval(10);
    }
    // A run of `frames` frames through the signal path (frame k lead j =
    // 1000k + j, status 0x80 | k & 0x7F), then stopped for review.
    void record(int frames)
    {
        // Writes frame k as nine values: status 0x80 | (k & 0x7F), then 1000k + i - 1 for i = 1 to
        // 8. For example, frame 9999 lead word 8 is 9999007. The while loop depends on
        // processInputBlock taking whole blocks off count; setting realtimeDataSeen and
        // streamStopped lets the stop click enter review.
        form->startButton->click();
        std::vector<int32_t> ring(SignalPath::inputRingValues);
        int pos = 0, count = 0;
        for (int k = 0; k < frames; ++k) {
            for (int i = 0; i < 9; ++i)
                ring[size_t((pos + count++) % SignalPath::inputRingValues)] =
                    i == 0 ? 0x80 | (k & 0x7F) : 1000 * k + i - 1;
            while (count >= SignalPath::blockValues)
                path->processInputBlock(ring.data(), pos, count);
        }
        link->realtimeDataSeen = true;
        link->streamStopped = true;
        form->stopButton->click();
    }
    void setFilters(bool notch, bool lowPass, bool highPass)
    {
        form->notchFilterButton->setChecked(notch);
        form->lowPassFilterButton->setChecked(lowPass);
        form->highPassFilterButton->setChecked(highPass);
    }
    // Counts every ecg row. A failed insert must leave this at 0.
    int rows() { return db->queryValue(QStringLiteral("select count(*) from ecg")).toInt(); }
    QByteArray blobOf(qint32 code)
    {
        QSqlQuery q = db->openSql(QStringLiteral("select ekg from ecg where code=?"), {code});
        return q.isValid() ? q.value(0).toByteArray() : QByteArray();
    }
    bool dialogSaid(const QString &text) const
    {
        for (const DialogRequest &r : dialogs)
            if (r.text == text)
                return true;
        return false;
    }
    bool anyError() const
    {
        for (const DialogRequest &r : dialogs)
            if (r.type == DialogType::Error)
                return true;
        return false;
    }

    std::unique_ptr<Database> db;
    Store store;
    Device device;
    rectest::FakeTransport transport;
    RealtimeEffects effects;
    std::unique_ptr<RecorderLink> link;
    std::unique_ptr<SignalPath> path;
    std::unique_ptr<RealtimeWindow> form;
    std::vector<DialogRequest> dialogs;
    int answer = DialogResult::Ok;
    DialogHandler previousHandler;
};

} // namespace

// The parameter file starts with a count of 3 recordings; the save must raise it to 4.
TEST_F(RealtimeStore, RawSaveStoresTheRunWithItsFilterFlagsOnce)
{
    makeForm();
    form->patientCode = 7;
    form->uploadToServer = true;
    store.paramFile = ProgramDir + QStringLiteral("param.ini");
    {
        IniFile ini(store.paramFile);
        ini.writeInteger(u"Main", u"FelvetelDB", 3);
    }
    record(10000);
    ASSERT_TRUE(form->reviewMode);
    ASSERT_FALSE(form->saveRawButton->isHidden());
    EXPECT_FALSE(form->recordingSaved);
    setFilters(true, false, true);
    ASSERT_TRUE(form->saveRawRecording());
    EXPECT_FALSE(anyError());
    EXPECT_TRUE(form->recordingSaved);
    EXPECT_TRUE(form->saveRawButton->isHidden());
    EXPECT_TRUE(form->commentButton->isEnabled());
    EXPECT_FALSE(form->saveSectionButton->isHidden());
    EXPECT_EQ(form->recordingDate, store.clock);
    EXPECT_EQ(store.refreshes, 1);
    EXPECT_EQ(store.gdtBlocks, 1);
    EXPECT_EQ(store.uploads, 1);
    EXPECT_EQ(store.linked, -1);   // not a recorder collection

    QSqlQuery q = db->openSql(QStringLiteral("select ekg, pc, ekgtype, ekgdate, patientcode from ecg where code=?"),
                              {form->storedCode});
    ASSERT_TRUE(q.isValid());
    const QByteArray blob = q.value(0).toByteArray();
    EXPECT_EQ(q.value(1).toString().trimmed(), "T");
    EXPECT_EQ(q.value(2).toInt(), 30);
    EXPECT_EQ(q.value(3).toDateTime(), store.clock);
    EXPECT_EQ(q.value(4).toInt(), 7);
    q.finish();
    // A header frame plus 10000 frames. Its first word is flags 5 (notch and high-pass), its
    // second is 0.
    ASSERT_EQ(blob.size(), 10001 * 36);
    EXPECT_EQ(blob.left(8), QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00", 8));
    // Blob frame 1 holds recorded frame 1 (status 0x81), so the header takes the place of recorded
    // frame 0. The parsed filler equals the last frame.
    EXPECT_EQ(std::uint8_t(blob[36]), 0x81);
    RawRecording r;
    QString err;
    ASSERT_TRUE(parseRawRecording(blob, &r, &err));
    EXPECT_EQ(r.frames.size(), 10000u);
    EXPECT_EQ(r.frames[9999].w[8], 9999007);
    EXPECT_EQ(std::memcmp(&r.filler, &r.frames[9999], sizeof(RawFrame)), 0);

    // The parameter file logs it.
    IniFile ini(store.paramFile);
    // The new count, 4, names the key that holds the recording time.
    EXPECT_EQ(ini.readInteger(u"Main", u"FelvetelDB", 0), 4);
    EXPECT_EQ(ini.readString(u"Paciens1", u"Felvetel4", QString()), "2024.05.06.07:08:09");

    // Once per recording: the key does nothing now.
    EXPECT_FALSE(form->saveRawRecording());
    EXPECT_EQ(rows(), 1);
}

TEST_F(RealtimeStore, FilterFlagsFollowTheNotice)
{
    struct Case
    {
        bool n, l, h;
        int flags;
    };
    // Low-pass alone gives 2 and all three give 7, so notch and high-pass together give 5.
    for (const Case c : {Case{false, false, false, 0}, Case{false, true, false, 2}, Case{true, true, true, 7}}) {
        makeForm();
        form->patientCode = 7;
        record(8000);
        setFilters(c.n, c.l, c.h);
        ASSERT_TRUE(form->saveRawRecording());
        RawRecording r;
        QString err;
        ASSERT_TRUE(parseRawRecording(blobOf(form->storedCode), &r, &err));
        EXPECT_EQ(r.flags, c.flags);
        // 8000 frames are exactly 16 s, which is too short for a section.
        EXPECT_TRUE(form->saveSectionButton->isHidden());   // 16 s or less
        form.reset();
    }
}

TEST_F(RealtimeStore, FailedInsertKeepsTheRecordingForAnotherTry)
{
    makeForm();
    // The trigger rejects the insert.
    form->patientCode = Refused;
    record(9000);
    EXPECT_FALSE(form->saveRawRecording());
    EXPECT_TRUE(anyError());
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(form->saveRawButton->isHidden());
    EXPECT_TRUE(form->saveRawButton->isEnabled());
    EXPECT_FALSE(form->recordingSaved);
    // A failed insert leaves storedCode at -1 and the save button usable, and it neither refreshes
    // the list nor writes a GDT answer.
    EXPECT_EQ(form->storedCode, -1);
    EXPECT_EQ(store.refreshes, 0);
    EXPECT_EQ(store.gdtBlocks, 0);

    // Leaving asks.
    dialogs.clear();
    // Answering No to the leave-unsaved question keeps the window open.
    answer = DialogResult::No;
    form->exitButton->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogSaid(QStringLiteral("ECG ") + MessageTable[MessageId::NotStoredReallyExit]));

    // The next try goes in, and nothing of the failed one was left open.
    form->patientCode = 7;
    // The retry stores one row, so the failed attempt left no open transaction that blocked it.
    ASSERT_TRUE(form->saveRawRecording());
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(form->recordingSaved);
}

TEST_F(RealtimeStore, FinishedAnalysisThatCannotStoreStaysInReview)
{
    makeForm();
    form->patientCode = Refused;
    record(9000);
    // The window is put into a device collection, so the end of analysis tries to store.
    form->deviceCollection = true;
    form->saveRawButton->show();
    answer = DialogResult::Ok;
    link->realtimeDataSeen = true;
    form->postRecorderEvent(AppEvent::AnalysisStart);
    ASSERT_TRUE(pumpUntil([this] { return link->analysisRunning; }, 2000));
    // The test sets this device state and waits for the link to finish analysis.
    link->recorderStatus.deviceState = 7;
    ASSERT_TRUE(pumpUntil([this] { return !link->analysisRunning; }, 5000));
    pumpFor(50);
    EXPECT_TRUE(form->isVisible());
    // When the store fails, the window stays open in review with the recording unsaved and no code
    // linked.
    EXPECT_NE(form->modalResult(), DialogResult::Ok);
    EXPECT_TRUE(form->reviewMode);
    EXPECT_FALSE(form->recordingSaved);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(store.linked, -1);

    // With a storable patient the same end stores kind 31 and ends OK.
    form->patientCode = 7;
    link->recorderStatus.deviceState = 0;
    form->saveRawButton->show();
    form->postRecorderEvent(AppEvent::AnalysisStart);
    ASSERT_TRUE(pumpUntil([this] { return link->analysisRunning; }, 2000));
    link->recorderStatus.deviceState = 7;
    // With a storable patient the same ending stores kind 31, links its code and closes with Ok.
    ASSERT_TRUE(pumpUntil([this] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(form->modalResult(), DialogResult::Ok);
    EXPECT_EQ(db->queryValue(QStringLiteral("select ekgtype from ecg")), "31");
    EXPECT_EQ(store.linked, form->storedCode);
}

TEST_F(RealtimeStore, SectionOfSixteenSeconds)
{
    makeForm();
    form->patientCode = 7;
    record(10000);
    const QDateTime recorded = form->recordingDate;

    // Position 2000 asks for a start that would run past the end, so the section is taken as the
    // last 8192 frames. Recorded frames 1808 to 9999 follow a header: 8193 * 36 = 294948 bytes.
    form->reviewPosition = 2000;
    form->saveSixteenSecondSection();
    EXPECT_TRUE(dialogSaid(MessageTable[MessageId::Done]));
    QSqlQuery q = db->openSql(QStringLiteral("select ekg, ekgdate, comment, ekgtype from ecg"));
    ASSERT_TRUE(q.isValid());
    const QByteArray blob = q.value(0).toByteArray();
    EXPECT_EQ(q.value(1).toDateTime(), recorded.addMSecs(3626));
    EXPECT_EQ(q.value(2).toString(), formatDateTime(DateTimeFormatStr, recorded) + " felvétel, 16 sec 00:03-tól");
    EXPECT_EQ(q.value(3).toInt(), 30);
    q.finish();
    ASSERT_EQ(blob.size(), 294948);
    RawRecording r;
    QString err;
    ASSERT_TRUE(parseRawRecording(blob, &r, &err));
    // The low byte of the flags is 0 because no filter was on.
    EXPECT_EQ(r.flags & 0xFF, 0);
    EXPECT_EQ(r.frames[1].w[1], 1809000);
    EXPECT_EQ(r.frames[8191].w[1], 9999000);
    EXPECT_EQ(std::memcmp(&r.filler, &r.frames[8191], sizeof(RawFrame)), 0);

    // Filtered, with the chest-lead correction undone.
    UseCNR = true;
    path->useCnr = true;
    setFilters(true, false, true);
    // Yes answers the question the section save asks when filters are on; the stored comment then
    // carries the filtered marker and the filter list.
    answer = DialogResult::Yes;
    form->reviewPosition = 1;
    form->saveSixteenSecondSection();
    QSqlQuery f = db->openSql(QStringLiteral("select ekg, comment from ecg where comment like ?"), {"%SZURT%"});
    ASSERT_TRUE(f.isValid());
    ASSERT_TRUE(parseRawRecording(f.value(0).toByteArray(), &r, &err));
    EXPECT_TRUE(f.value(1).toString().endsWith("\r\nSZURT, VISSZAALAKITOTT ADATOK!!!!!!\r\nSzűrők:  50Hz HP"));
    f.finish();
    // The stored leads come from the processed frames from position 1. Word 3 adds back (c[0] +
    // c[1]) / 3 to column 6, which undoes the chest-lead correction.
    for (int k : {0, 100, 8191}) {
        const ProcessedFrame &p = path->processed(k);
        EXPECT_EQ(r.frames[size_t(k)].w[1], p.c[0]);
        EXPECT_EQ(r.frames[size_t(k)].w[3], p.c[6] + (p.c[0] + p.c[1]) / 3) << k;
    }
}

TEST_F(RealtimeStore, SectionRefusals)
{
    makeForm();
    form->patientCode = 7;
    // Whole blocks of five: 8190 frames are too few, 8195 enough.
    record(8190);
    form->saveSixteenSecondSection();
    EXPECT_TRUE(dialogSaid(QStringLiteral("Nincs elég adat!(min 16.3sec)")));
    EXPECT_EQ(rows(), 0);
    form.reset();

    dialogs.clear();
    makeForm();
    form->patientCode = 7;
    record(8195);
    ASSERT_EQ(path->processedCount(), 8195);
    // Only kind 30 recordings can give a section; kind 26 is refused with a message.
    form->recordingKind = 26;
    form->saveSixteenSecondSection();
    EXPECT_TRUE(dialogSaid(QStringLiteral("Nem 500Hz-es nyers mérés!")));
    EXPECT_EQ(rows(), 0);
    form->recordingKind = 30;
    form->saveSixteenSecondSection();
    EXPECT_EQ(rows(), 1);
}

TEST_F(RealtimeStore, CommentFollowsWhatIsStored)
{
    makeForm();
    form->patientCode = 7;
    record(9000);
    // Nothing stored yet: the button gives up.
    form->commentButton->setEnabled(true);
    form->editRecordingComment();
    EXPECT_FALSE(form->commentButton->isEnabled());

    ASSERT_TRUE(form->saveRawRecording());
    const QString byCode = QStringLiteral("select comment from ecg where code=?");
    store.edited = QStringLiteral("  x  ");
    form->editRecordingComment();
    // The stored comment is trimmed to "x", and the glyph shows that a comment exists.
    EXPECT_EQ(db->queryValue(byCode, {form->storedCode}), "x");
    EXPECT_EQ(form->commentGlyph(), 1);

    store.edited = QStringLiteral("tilos");
    form->editRecordingComment();
    // The editor opens with the stored text. The update trigger rejects 'tilos', so an error shows
    // and both the row and the glyph keep "x".
    EXPECT_EQ(store.editorShown, "x");
    EXPECT_TRUE(anyError());
    EXPECT_EQ(db->queryValue(byCode, {form->storedCode}), "x");
    EXPECT_EQ(form->commentGlyph(), 1);

    store.edited = QStringLiteral("   ");
    form->editRecordingComment();
    // A comment of only spaces is stored empty and clears the glyph.
    EXPECT_EQ(db->queryValue(byCode, {form->storedCode}), "");
    EXPECT_EQ(form->commentGlyph(), 0);
}
