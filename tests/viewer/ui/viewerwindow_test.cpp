// The viewer window: tabs, buttons, keys, gain, opinion editing against a real
// database (with a held row lock), just-received recordings, test-file load and
// its [Offline] settings.
#include "../viewerfixture.h"

#include "core/globals.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerstate.h"

#include <QFile>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <thread>

using namespace sirmon;
using namespace viewertest;

namespace {

// Stands in for the viewer's host by recording each call the window makes, so tests can count list
// refreshes, opens and selection moves without a real recording list.
struct HostStub : ViewerHost
{
    int listRefreshes = 0, opens = 0;
    // Returned by moveRecordingSelection; left true so a Page Down finds exactly one recording
    // selected and the window goes on to open it.
    bool oneSelected = true;
    std::vector<int> moves;
    // Holds the last code passed to setViewedEcgCode, or 0 if the window never reported one.
    qint32 viewed = 0;
    void refreshRecordingList() override { ++listRefreshes; }
    void openSelectedInViewer() override { ++opens; }
    bool moveRecordingSelection(int step) override
    {
        moves.push_back(step);
        return oneSelected;
    }
    void setViewedEcgCode(qint32 code) override { viewed = code; }
};

// Gives each test reset settings and message tables, a fresh program directory, the ViewerDb
// database and an owner widget that parents every window the test opens.
class ViewerWindowTest : public ViewerDb
{
protected:
    void SetUp() override
    {
        // The resets run before ViewerDb::SetUp so each test starts from the same settings and
        // texts, whatever the earlier tests changed.
        resetSettingsGlobals();
        resetTextTables();
        // The trailing slash lets file names be appended directly to ProgramDir and land inside
        // the fresh directory.
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        ViewerDb::SetUp();
        owner = std::make_unique<QWidget>();
        patientInfo.code = patient;
        patientInfo.name = QStringLiteral("Kiss Anna");
    }
    void TearDown() override
    {
        // The owner goes first, so the windows parented to it are destroyed while the database
        // they were opened on still exists.
        owner.reset();
        ViewerDb::TearDown();
    }
    // Opens stored recordings with this fixture's host, database and patient; returns nullptr when
    // the window refuses to open, as with six codes.
    ViewerWindow *open(const QList<qint32> &codes)
    {
        return ViewerWindow::openStored(owner.get(), &host, *dm, patientInfo, codes);
    }
    // Counts the recorded dialog requests whose text starts with the table text of the message, so
    // a message with detail appended still counts.
    int count(MessageId message) const
    {
        return int(std::count_if(dialogs.begin(), dialogs.end(),
                                 [&](const DialogRequest &r) { return r.text.startsWith(MessageTable[message]); }));
    }
    std::unique_ptr<QWidget> owner;
    HostStub host;
    ViewerPatient patientInfo;
};

// Lists the captions of the visible tabs in tab order; hidden tabs are skipped, so expected lists
// name only what the user can see.
QStringList visibleTabs(ViewerWindow *f)
{
    QStringList t;
    for (int i = 0; i < f->pages()->count(); ++i)
        if (f->pages()->isTabVisible(i))
            t << f->pages()->tabText(i);
    return t;
}

} // namespace

TEST_F(ViewerWindowTest, FiveRecordingsWithTheReferenceButton)
{
    // The same kind-6 bytes serve every row; only codes and dates differ.
    const QByteArray six = recording(6);
    // The codes go in out of date order: 7 is earliest (15 January) and 40 latest (5 April), so
    // the viewed code below shows which one the window chose.
    for (auto [code, d] : std::vector<std::pair<int, QDate>>{{12, {2011, 2, 1}}, {40, {2011, 4, 5}}, {7, {2011, 1, 15}},
                                                            {33, {2011, 3, 20}}, {21, {2011, 3, 10}}})
        insertEcg(code, QDateTime(d, QTime(9, 0)), 6, six);
    // Rows 101 to 103 get the trailing flag set and are not among the opened codes.
    insertEcg(101, atNine(2011, 1, 1), 6, six, true);
    insertEcg(102, atNine(2011, 3, 1), 6, six, true);
    insertEcg(103, atNine(2011, 5, 1), 6, six, true);
    // QPointer turns null when the window is deleted, so the end of the test can check the
    // deletion without touching a dangling pointer.
    QPointer<ViewerWindow> f = open({12, 40, 7, 33, 21});
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(f->isModal());
    // 40 is the code with the latest date, not the first code in the list, so the window reports
    // the newest of the five.
    EXPECT_EQ(host.viewed, 40);
    EXPECT_TRUE(f->windowTitle().startsWith(QStringLiteral("Offline ECG info: Kiss Anna (")));
    EXPECT_EQ(visibleTabs(f), (QStringList{"I,II,III,aVR,aVL,aVF", "V1,V2,V3,V4,V5,V6", "Paraméterek", "Diagnózis"}));
    EXPECT_TRUE(f->referenceButton->isEnabled());
    // The reference button stays usable on the chest page but not on Params, where zoom is off
    // while the view type button stays on.
    f->setCurrentPage(ViewerPage::Chest);
    EXPECT_TRUE(f->referenceButton->isEnabled());
    f->setCurrentPage(ViewerPage::Params);
    EXPECT_FALSE(f->referenceButton->isEnabled());
    EXPECT_TRUE(f->viewTypeButton->isEnabled());
    EXPECT_FALSE(f->zoomButton->isEnabled());
    f->setCurrentPage(ViewerPage::Report);
    const int before = f->redrawCount;
    // One click on the report page redraws exactly once.
    f->referenceButton->click();
    EXPECT_EQ(f->redrawCount, before + 1);
    // Reference traces one centimetre above the first band, in RefColor.
    const QImage &img = f->reportImage();
    const int B = f->output().gridCm;
    // Counts opaque pure-green pixels (0xFF00FF00 as ARGB) from one to six grid centimetres across
    // and from the top down to two centimetres below the grid top; more than 20 shows the
    // reference traces were drawn there.
    int green = 0;
    for (int y = 0; y < 2 * B + f->output().gridTop; ++y)
        for (int x = B; x < 6 * B; ++x)
            green += img.pixel(x, y) == 0xFF00FF00u;
    EXPECT_GT(green, 20);

    // A sixth code: TooManyRecordsMax5 and no window.
    const int windows = int(owner->findChildren<ViewerWindow *>().size());
    EXPECT_EQ(open({1, 2, 3, 4, 5, 6}), nullptr);
    EXPECT_EQ(count(MessageId::TooManyRecordsMax5), 1);
    EXPECT_EQ(int(owner->findChildren<ViewerWindow *>().size()), windows);
    // Exit refreshes the host's list once; the window then deletes itself through a deferred
    // delete, which only runs when posted DeferredDelete events are sent.
    f->exitButton->click();
    EXPECT_EQ(host.listRefreshes, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
}

// Each painted surface keeps what its own drawing left: painting the raw
// strips leaves the report picture's statement regions, grid and opinion area
// as they were.
TEST_F(ViewerWindowTest, EachSurfaceKeepsItsOwnRegionsAndGeometry)
{
    insertEcg(1, atNine(2011, 1, 1), 10, recording(10));
    ViewerWindow *f = open({1});
    ASSERT_TRUE(f);
    // A fixed size before the redraw makes the report geometry come from a known window size.
    f->resize(900, 600);
    f->redraw();
    // A copy, not a reference, so painting the raw page afterwards cannot change the values
    // compared below.
    const ReportOutput report = f->output(ViewerSurface::Report);
    ASSERT_NE(report.statementRegions[1].left, 0);   // the sample has statements
    ASSERT_GT(report.gridCm, 0);
    f->setCurrentPage(ViewerPage::Raw);
    // grab() paints the raw page off screen, which fills in the raw surface's output.
    f->page(ViewerPage::Raw)->grab();
    const ReportOutput &raw = f->output(ViewerSurface::Raw);
    ASSERT_GT(raw.gridCm, 0);
    // The raw page draws no statements and has its opinion area lower down.
    EXPECT_EQ(raw.statementRegions[1].left, 0);
    EXPECT_NE(raw.opinionRect, report.opinionRect);
    // Read again after the raw painting; every field must equal the earlier copy.
    const ReportOutput &after = f->output(ViewerSurface::Report);
    EXPECT_EQ(after.opinionRect, report.opinionRect);
    EXPECT_EQ(after.gridCm, report.gridCm);
    EXPECT_EQ(after.gridTop, report.gridTop);
    for (std::size_t i = 0; i < report.statementRegions.size(); ++i) {
        EXPECT_EQ(after.statementRegions[i].left, report.statementRegions[i].left) << i;
        EXPECT_EQ(after.statementRegions[i].id, report.statementRegions[i].id) << i;
    }
}

TEST_F(ViewerWindowTest, TabsOfEachKind)
{
    // Each case gives the recording kind, its visible tab captions, the objectName of the page
    // shown on opening, and whether paper speed can be changed.
    struct Case { int kind; QStringList tabs; const char *active; bool speed; };
    const Case cases[] = {
        {8, {"Ritmus", "Vélemény"}, "ts_ritmus", false},
        {18, {"4 sec nyers EKG", "Vélemény"}, "ts_grafikon3", false},
        {6, {"Görbék", "Paraméterek", "Diagnózis", "Vélemény"}, "TS_grafikon", true},
        {10, {"Görbék", "2 sec nyers EKG", "Paraméterek", "Diagnózis", "Vélemény"}, "TS_grafikon", true},
    };
    qint32 code = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind gets its own code, dated on the January day equal to that code.
        insertEcg(++code, atNine(2011, 1, code), c.kind, recording(c.kind));
        ViewerWindow *f = open({code});
        ASSERT_TRUE(f);
        EXPECT_EQ(visibleTabs(f), c.tabs);
        EXPECT_EQ(f->pages()->currentWidget()->objectName(), QString::fromLatin1(c.active));
        EXPECT_EQ(f->paperSpeedButton->isEnabled(), c.speed);
        EXPECT_FALSE(f->referenceButton->isEnabled());
        // Closing keeps one window per case open at a time.
        f->close();
    }
}

TEST_F(ViewerWindowTest, GainKeysAndRedrawsOncePerChange)
{
    insertEcg(1, atNine(2011, 1, 1), 6, recording(6));
    ViewerWindow *f = open({1});
    ASSERT_TRUE(f);
    // ViewerGain is shared by all windows; opening a second one puts it back to 1 even though it
    // was set to 0.5.
    ViewerGain = 0.5;
    ViewerWindow *g = open({1});
    EXPECT_EQ(ViewerGain, 1.0);   // each new window starts at 1
    g->close();
    f->setCurrentPage(ViewerPage::Report);
    int n = f->redrawCount;
    std::vector<double> seen;
    for (int i = 0; i < 4; ++i) {
        // Zoom cycles 1, 2, 0.25, 0.5, 1 and redraws once per click.
        f->zoomButton->click();
        seen.push_back(ViewerGain);
    }
    EXPECT_EQ(seen, (std::vector<double>{2, 0.25, 0.5, 1}));
    EXPECT_EQ(f->redrawCount, n + 4);
    // A plain repaint adds no redraw, so the count only rises when a setting changes.
    f->repaint();
    EXPECT_EQ(f->redrawCount, n + 4);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        // Down halves the gain and stops at 0.25: from 1 it gives 0.5, 0.25, then 0.25 again.
        QTest::keyClick(f, Qt::Key_Down);
        seen.push_back(ViewerGain);
    }
    EXPECT_EQ(seen, (std::vector<double>{0.5, 0.25, 0.25}));
    ViewerGain = 2;
    // Up at 2 leaves the gain at 2.
    QTest::keyClick(f, Qt::Key_Up);
    EXPECT_EQ(ViewerGain, 2.0);
    n = f->redrawCount;
    // One click takes paper speed to 2 and redraws once.
    f->paperSpeedButton->click();
    EXPECT_EQ(f->paperSpeed, 2);
    EXPECT_EQ(f->redrawCount, n + 1);

    // Page Down with one recording selected: the next opens and this one exits.
    QPointer<ViewerWindow> guard(f);
    // Page Down asks the host to move the selection by +1; because the stub reports one selected,
    // the window has the host open it, refreshes the list once and closes itself.
    QTest::keyClick(f, Qt::Key_PageDown);
    EXPECT_EQ(host.moves, std::vector<int>{1});
    EXPECT_EQ(host.opens, 1);
    EXPECT_EQ(host.listRefreshes, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ViewerWindowTest, OpinionEditingSavesOnlyThisWindowsFlag)
{
    // The row starts with the comment "régi", which the opinion memo must show.
    insertEcg(1, atNine(2011, 1, 1), 6, recording(6), false, false, QStringLiteral("régi"));
    // Two windows on the same row; only f edits, so other's commentChanged must stay false after
    // the save.
    ViewerWindow *other = open({1});
    ViewerWindow *f = open({1});
    ASSERT_TRUE(f && other);
    f->setCurrentPage(ViewerPage::Opinion);
    EXPECT_TRUE(f->saveOpinionButton()->isEnabled());
    // Zoom counts as unusable if it is disabled, hidden or inside a disabled parent; any one of
    // these passes.
    EXPECT_FALSE(f->zoomButton->isEnabled() && f->zoomButton->isVisibleTo(f) && f->zoomButton->parentWidget()->isEnabled());
    EXPECT_EQ(f->opinionMemo()->toPlainText(), QStringLiteral("régi"));
    f->opinionMemo()->setPlainText(QStringLiteral("Normál EKG."));
    // Setting the memo text alone marks the opinion as edited.
    EXPECT_TRUE(f->opinionEdited);
    // Esc with changes keeps editing.
    QTest::keyClick(f->opinionMemo(), Qt::Key_Escape);
    EXPECT_EQ(f->currentPage(), ViewerPage::Opinion);
    EXPECT_TRUE(f->saveOpinionButton()->isEnabled());
    // Leaving asks 185; Cancel stays.
    answer = [](const DialogRequest &) { return int(DialogResult::Cancel); };
    f->setCurrentPage(ViewerPage::Report);
    EXPECT_EQ(count(MessageId::SaveOpinionEdit), 1);
    EXPECT_EQ(f->currentPage(), ViewerPage::Opinion);
    answer = nullptr;
    // lastmod must be no earlier than two seconds before the save, which leaves room for timestamp
    // rounding and small clock differences.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    f->saveOpinionButton()->click();
    EXPECT_EQ(dm->queryValue(QStringLiteral("select comment from ecg where code=1")), QStringLiteral("Normál EKG."));
    EXPECT_GE(dm->openSql(QStringLiteral("select lastmod from ecg where code=1")).value(0).toDateTime(), before);
    EXPECT_TRUE(f->commentChanged);
    EXPECT_FALSE(other->commentChanged);
    // After saving, the window ends on Report and the save button is disabled.
    EXPECT_EQ(f->currentPage(), ViewerPage::Report);
    EXPECT_FALSE(f->saveOpinionButton()->isEnabled());
}

TEST_F(ViewerWindowTest, HeldRowLockGives146AndKeepsTheMemo)
{
    insertEcg(1, atNine(2011, 1, 1), 6, recording(6), false, false, QStringLiteral("régi"));
    ViewerWindow *f = open({1});
    ASSERT_TRUE(f);
    f->setCurrentPage(ViewerPage::Opinion);
    f->opinionMemo()->setPlainText(QStringLiteral("az enyém"));
    // Another connection holds an update of the same row, setting the comment to "másik", while
    // the save button is clicked, so the save meets the row lock.
    testenv::whileAnotherWriterHolds(path, QStringLiteral("update ecg set comment=? where code=1"),
                                     {QStringLiteral("másik")}, [&] { f->saveOpinionButton()->click(); });
    ASSERT_EQ(count(MessageId::GdtRecordChanged), 1);
    const auto it = std::find_if(dialogs.begin(), dialogs.end(),
                                 [](const DialogRequest &r) { return r.text == MessageTable[MessageId::GdtRecordChanged]; });
    // The lock message is a timed dialog that closes after GDTTimeOut seconds.
    EXPECT_TRUE(it->timed);
    EXPECT_EQ(it->seconds, GDTTimeOut);
    // The memo keeps the user's text and nothing is marked changed; the row holds the other
    // writer's value.
    EXPECT_EQ(f->opinionMemo()->toPlainText(), QStringLiteral("az enyém"));
    EXPECT_FALSE(f->commentChanged);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select comment from ecg where code=1")), QStringLiteral("másik"));
}


TEST_F(ViewerWindowTest, JustReceivedStoresByEnterAndRunsNoQuery)
{
    QByteArray buffer = recording(7);
    ViewerPatient p = patientInfo;
    // The connection ids of the read connection and of the one WriteScope opens; the watch counts
    // fetches made on those two attachments only.
    const qint64 readId = dm->queryValue(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    qint64 writeId = 0;
    {
        WriteScope w(*dm);
        writeId = w.queryValue(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    }
    AttachmentWatch watch(path, {readId, writeId});
    const qint64 before = watch.fetches();
    ASSERT_EQ(watch.fetches(), before);   // watching itself fetches nothing there
    // Kind 7, the bytes of buffer and a pointer to the patient; no database code exists yet.
    ViewerWindow *f = ViewerWindow::openJustReceived(owner.get(), &host, dm.get(), bytes(buffer), 7, &p);
    ASSERT_TRUE(f);
    // Slot 1 has code 0 and notStored is set, so the store button is shown and the reference
    // button is off.
    EXPECT_EQ(f->ecgCodes[1], 0);
    EXPECT_TRUE(f->notStored);
    EXPECT_TRUE(f->storeButton->isVisibleTo(f));
    EXPECT_FALSE(f->referenceButton->isEnabled());
    EXPECT_EQ(f->commentQueries, 0);
    // Overwriting buffer after opening leaves the window's slot blob unchanged, so the window kept
    // its own copy of the bytes.
    buffer.fill('\x11');
    EXPECT_NE(f->model().slotBlobs[1][100], 0x11);
    EXPECT_EQ(f->commentQueries, 0);
    // Neither the opening nor a visit of every page read or wrote anything.
    for (int i = 0; i < f->pages()->count(); ++i)
        if (f->pages()->isTabVisible(i))
            f->pages()->setCurrentIndex(i);
    f->setCurrentPage(ViewerPage::Report);
    EXPECT_EQ(watch.fetches(), before);
    // ... while one read through the window's database shows up at once.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg")), QStringLiteral("0"));
    EXPECT_GT(watch.fetches(), before);
    // Enter stores; once stored, neither Enter nor Ctrl+S presses the button again.
    int pressed = 0;
    QObject::connect(f, &ViewerWindow::storePressed, [&] { ++pressed; });
    // The first Return stores and adds the row; Ctrl+S and the second Return no longer fire
    // storePressed.
    QTest::keyClick(f, Qt::Key_Return);
    QTest::keyClick(f, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg")), QStringLiteral("1"));
    // Esc closes.
    QPointer<ViewerWindow> guard(f);
    // Esc closes the window once the recording is stored.
    QTest::keyClick(f, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ViewerWindowTest, TestFileLoad)
{
    insertEcg(1, atNine(2011, 1, 1), 1, recording(1));
    ViewerWindow *f = open({1});
    ASSERT_TRUE(f);
    const QString dir = testenv::freshDir(QStringLiteral("files"));
    // Writes data to a file in the fresh directory and returns its full path for loadTestFile.
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    // A kind-3 file of 12288 bytes loads into the kind-1 window; slot attribute 1 also stays 1.
    EXPECT_TRUE(f->loadTestFile(write(QStringLiteral("twelve.bin"), recording(3, 12288))));
    EXPECT_EQ(f->model().slotAttr[1], 1);
    EXPECT_EQ(f->model().slotAttr[7], 1);   // the kind stays as it was
    // The beats kept here must survive both rejected loads unchanged.
    const auto kept = f->model().slotRecordings[1].beats;
    const int n = f->redrawCount;
    // A 70000-byte file and a 3000-byte prefix are both refused; each shows EcgDataNotFound,
    // giving the count of 2, and neither causes a redraw.
    EXPECT_FALSE(f->loadTestFile(write(QStringLiteral("long.bin"), QByteArray(70000, '\1'))));
    EXPECT_FALSE(f->loadTestFile(write(QStringLiteral("short.bin"), recording(1).left(3000))));
    EXPECT_EQ(f->model().slotRecordings[1].beats, kept);
    EXPECT_EQ(f->model().slotAttr[1], 1);
    EXPECT_EQ(f->redrawCount, n);
    EXPECT_EQ(count(MessageId::EcgDataNotFound), 2);
}

TEST_F(ViewerWindowTest, OfflineSettingsRoundTrip)
{
    {
        // The IniFile lives only in this block, so its writes are finished before the window opens
        // and reads the settings.
        IniFile ini(settingsFilePath());
        ini.writeString(u"offline", u"meres", QStringLiteral("1"));
        ini.writeInteger(u"Offline", u"Left", 120);
        ini.writeInteger(u"Offline", u"Width", 800);
    }
    insertEcg(1, atNine(2011, 1, 1), 6, recording(6));
    ViewerWindow *f = open({1});
    ASSERT_TRUE(f);
    // meres set to "1" shows the measurement check button, and the stored width of 800 is applied
    // on opening.
    EXPECT_TRUE(f->measurementCheckButton->isVisibleTo(f));
    EXPECT_EQ(f->geometry().width(), 800);
    f->resize(760, 560);
    const QRect g = f->geometry();
    // Closing writes the current geometry back under [Offline], together with Qon as "0".
    f->close();
    IniFile ini(settingsFilePath());
    EXPECT_EQ(ini.readInteger(u"Offline", u"Width", 0), g.width());
    EXPECT_EQ(ini.readInteger(u"Offline", u"Height", 0), g.height());
    EXPECT_EQ(ini.readInteger(u"Offline", u"Left", 0), g.left());
    EXPECT_EQ(ini.readString(u"Offline", u"Qon", QString()), QStringLiteral("0"));
}
