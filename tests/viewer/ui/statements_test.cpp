// The viewer's parameter page, statement list, measurement check, statement
// clicks and statement correction against a real database.
#include "../viewerfixture.h"

#include "core/globals.h"
#include "core/datefmt.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/helpdisplay.h"
#include "core/textutil.h"
#include "tests/support/accentink.h"
#include "tests/support/testdb.h"
#include "tests/support/leadrows.h"
#include "tests/support/testenv.h"
#include "viewer/statementedit.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerhost.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <thread>

using namespace sirmon;
using namespace viewertest;

namespace {

// Records what the viewer asks and answers as told.
struct ScriptedEditor : StatementEditor
{
    // Each request the viewer passed, in call order. Tests read the last one, or count them to see
    // whether the editor was reached at all.
    std::vector<StatementEditRequest> requests;
    // Owner widget of each call, index for index with requests. The click tests expect it to be
    // the viewer window itself.
    std::vector<QWidget *> owners;
    std::function<StatementEditAnswer(const StatementEditRequest &)> script;
    StatementEditAnswer editStatements(QWidget *owner, const StatementEditRequest &r) override
    {
        requests.push_back(r);
        owners.push_back(owner);
        // With no script the answer is default-constructed, and the click tests treat that as a
        // cancel: the stored blob must stay byte for byte as inserted.
        return script ? script(r) : StatementEditAnswer{};
    }
};

// Host whose list and selection callbacks do nothing. Only the editor lookup matters here: it
// yields the scripted editor until a test clears offersEditor, which shows how the viewer behaves
// without any editor.
struct Host : ViewerHost
{
    ScriptedEditor editor;
    bool offersEditor = true;
    void refreshRecordingList() override {}
    void openSelectedInViewer() override {}
    bool moveRecordingSelection(int) override { return false; }
    void setViewedEcgCode(qint32) override {}
    StatementEditor *statementEditor() override { return offersEditor ? &editor : nullptr; }
};

// Every statement the editor offers, as the statement dialog lists them.
StatementEditAnswer offered(std::array<QList<int>, 3> checked)
{
    // The answer is accepted and lists every number from 1 up, so entry 0 of each list is never
    // offered. A listed number missing from checked is expected to end up switched off.
    StatementEditAnswer a;
    a.accepted = true;
    for (int n = 1; n <= 39; ++n)
        a.listed[0] << n;
    for (int n = 1; n <= 49; ++n)
        a.listed[1] << n;
    for (int n = 1; n <= 48; ++n)
        a.listed[2] << n;
    a.checked = std::move(checked);
    return a;
}

// SHA-1 only condenses an 8192-byte blob into one value, so an inequality stays short and readable
// in the failure output.
QByteArray hashOf(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha1); }

void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    // Only a press reports its button as held. Release and move events carry no held buttons, and
    // a move also names no button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    // sendEvent delivers synchronously, so the viewer's handler has already run when the helper
    // returns. The test can then check the cursor, help calls or editor requests at once.
    QCoreApplication::sendEvent(w, &e);
}

void click(QWidget *w, QPoint press, QPoint release, Qt::MouseButton button = Qt::LeftButton)
{
    // Press and release may land on different points. The click tests shift the release by a pixel
    // or two to probe when the viewer still counts it as one click.
    mouse(w, QEvent::MouseButtonPress, press, button);
    mouse(w, QEvent::MouseButtonRelease, release, button);
}

class Statements : public ViewerDb
{
protected:
    void SetUp() override
    {
        // Global settings, text tables and date formats are reset before the database fixture
        // starts, so limits or VistaMode changed by one test do not reach the next.
        resetSettingsGlobals();
        resetTextTables();
        resetDateFormats();
        // Each test gets a new, empty program directory, so the help file is absent until
        // makeHelpFile writes it. The trailing slash lets file names be appended directly.
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        ViewerDb::SetUp();
        owner = std::make_unique<QWidget>();
        patientInfo.code = patient;
        patientInfo.name = QStringLiteral("Kiss Anna");
        // Every help request is recorded and answered with helpOpens. The previous handler is kept
        // so TearDown can put it back.
        oldHelp = setHelpHandler([this](const QString &file, int topic) {
            help.push_back({file, topic});
            return helpOpens;
        });
    }
    void TearDown() override
    {
        setHelpHandler(oldHelp);
        // The owner, and any windows opened under it, go before the database fixture is torn down.
        owner.reset();
        ViewerDb::TearDown();
    }
    ViewerWindow *open(qint32 code)
    {
        // Opens the stored recording under the owner widget. If it opened, the size is fixed and
        // the window redrawn, so statement regions are laid out at a known 900 by 640 geometry.
        // Returns null on failure.
        ViewerWindow *f = ViewerWindow::openStored(owner.get(), &host, *dm, patientInfo, {code});
        if (f) {
            f->resize(900, 640);
            f->redraw();
        }
        return f;
    }
    QByteArray stored(qint32 code)
    {
        // Raw ekg blob of the row as the database holds it now, read back to compare with what was
        // inserted or expected.
        return dm->openSql(QStringLiteral("select ekg from ecg where code=?"), {code}).value(0).toByteArray();
    }
    // A point strictly inside the region of `id` whose x is even, so that x+1
    // lies on the same 2-pixel cell.
    static QPoint pointOf(const ViewerWindow &f, int id)
    {
        // Index 0 of the regions is skipped, and a zero left edge marks an unused entry.
        for (std::size_t i = 1; i < f.output().statementRegions.size(); ++i) {
            const StatementRegion &r = f.output().statementRegions[i];
            // Both coordinates are rounded down to even. Left 37 gives 39 & ~1 = 38; top 100 and
            // bottom 115 give 107 & ~1 = 106. So x and x+1 share one 2-pixel cell.
            if (r.id == id && r.left != 0)
                return {(r.left + 2) & ~1, (r.top + r.bottom) / 2 & ~1};
        }
        // After the failure the test carries on with (0, 0), so later clicks simply miss.
        ADD_FAILURE() << "no region " << id;
        return {};
    }
    static bool hasRegion(const ViewerWindow &f, int id)
    {
        // Same criteria as pointOf: slot 0 is skipped, and a zero left edge means no region.
        for (std::size_t i = 1; i < f.output().statementRegions.size(); ++i)
            if (f.output().statementRegions[i].id == id && f.output().statementRegions[i].left != 0)
                return true;
        return false;
    }
    static QStringList items(const ViewerWindow &f)
    {
        // Texts come back with their markup prefixes, such as <b> headings and <c:red> or
        // <c:yellow> colours, and also include the blank separator rows.
        QStringList out;
        for (int i = 0; i < f.statementList()->count(); ++i)
            out << f.statementList()->item(i)->text();
        return out;
    }
    void makeHelpFile()
    {
        // Only the file's presence under the program directory matters to the click test; its
        // content is a placeholder.
        QFile file(ProgramDir + QStringLiteral("noctave.chm"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("help");
    }
    int errorsWith(const QString &text) const
    {
        // Counts the recorded error dialogs whose text contains the given piece, so a test can
        // check that a message was shown exactly once.
        return int(std::count_if(dialogs.begin(), dialogs.end(), [&](const DialogRequest &r) {
            return r.type == DialogType::Error && r.text.contains(text);
        }));
    }

    std::unique_ptr<QWidget> owner;
    Host host;
    ViewerPatient patientInfo;
    // Each (file, topic) pair the viewer handed to the help layer, in order.
    std::vector<std::pair<QString, int>> help;
    // Returned by the help handler. False makes the viewer see help as not opened.
    bool helpOpens = true;
    HelpHandler oldHelp;
};

recgen::RecordingSpec measured(int kind)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(kind);
    plan.records = {};
    plan.heartRate = 75;
    // The memo shows this as QRSd 94 ms, twice the stored word.
    plan.qrsWord = 47;
    plan.pq = 160;
    plan.qt = 380;
    // The memo prints the first nine values in hundredths (15 as 0.15, 150 as 1.50) and the last
    // three as they are.
    plan.records[6] = {15, -5, 0, 150, 0, -30, 5, 20, 0, 20, 40, 84};   // lead I
    plan.levels = {};
    return plan;
}

} // namespace

TEST_F(Statements, ParameterPageOnEveryFill)
{
    insertEcg(1, atNine(2011, 1, 1), 7, fromSpec(measured(7)));
    ViewerWindow *f = ViewerWindow::openStored(owner.get(), &host, *dm, patientInfo, {1});
    ASSERT_TRUE(f);
    // The clock is injected after opening, so it takes effect only at the next fill, which the
    // zoom click triggers.
    f->clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)); };
    f->zoomButton->click();   // a refill with the injected clock
    const QStringList memo = f->parametersMemo()->toPlainText().split(QLatin1Char('\n'));
    // Thirteen header lines plus one line per lead, twelve for kind 7.
    ASSERT_EQ(memo.size(), 13 + 12);
    EXPECT_EQ(memo[0], QStringLiteral("Dátum     : 2024-03-05 10:20:30"));
    EXPECT_EQ(memo[1], QStringLiteral("Név       : Kiss Anna"));
    EXPECT_EQ(memo[2], QStringLiteral("EKG dátum : 2011-01-01 09:00:00"));
    // 424 equals 380 divided by the square root of the 0.8 s beat interval at 75 p/m (380 / 0.894
    // ≈ 424.9), truncated.
    EXPECT_EQ(memo.mid(4, 5), (QStringList{"HR  :   75 p/m", "QRSd:   94 ms", "PQ  :  160 ms", "QT  :  380 ms",
                                           "QTc :  424 ms"}));
    EXPECT_EQ(memo[13], QStringLiteral("   I |  0.15 -0.05  0.00  1.50  0.00 -0.30  0.05  0.20  0.00    20    40    84"));
    QTableWidget *g = f->grid();
    ASSERT_EQ(g->rowCount(), 13);
    EXPECT_EQ(g->item(0, 1)->text(), QStringLiteral("  PPL"));
    EXPECT_EQ(g->item(1, 0)->text(), QStringLiteral("I"));
    EXPECT_EQ(g->item(1, 4)->text(), QStringLiteral("   1.50"));
    EXPECT_EQ(g->item(1, 12)->text(), QStringLiteral("     84"));
    EXPECT_EQ(g->item(12, 0)->text(), QStringLiteral("V6"));
    // The fill must not leave a busy cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A four-lead file into the same window: back to 9 rows.
    const QString file = testenv::freshDir(QStringLiteral("files")) + QStringLiteral("/six.bin");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(fromSpec(measured(6)));
    }
    // Loading a file into an open window must refill the parameters exactly once.
    const int fills = f->fillParametersCount;
    ASSERT_TRUE(f->loadTestFile(file));
    EXPECT_EQ(f->fillParametersCount, fills + 1);
    // Header plus eight leads. The memo keeps its thirteen header lines and gets eight lead lines.
    ASSERT_EQ(g->rowCount(), 9);
    EXPECT_EQ(g->item(7, 0)->text(), QStringLiteral("V2"));
    EXPECT_EQ(g->item(8, 0)->text(), QStringLiteral("V5"));
    EXPECT_EQ(f->parametersMemo()->toPlainText().split(QLatin1Char('\n')).size(), 13 + 8);
    f->close();
}

// Every lead's line and grid row carries that lead's own stored values: the
// rows are checked against the generated recording's plan, lead by lead.
TEST_F(Statements, ParameterRowsCarryEachLeadsOwnValues)
{
    qint32 code = 0;
    // Kinds 7 and 6 cover both lead layouts, and each gets its own code and date.
    for (int kind : {7, 6}) {
        SCOPED_TRACE(kind);
        const recgen::RecordingSpec plan = recgen::sampleSpec(kind);
        insertEcg(++code, atNine(2011, 1, code), kind, fromSpec(plan));
        ViewerWindow *f = open(code);
        ASSERT_TRUE(f);
        const QStringList memo = f->parametersMemo()->toPlainText().split(QLatin1Char('\n'));
        // Pairs of lead name and that lead's index in plan.records, in the order the memo and grid
        // list them.
        const auto rows = testenv::leadRowsOf(kind == 7);
        ASSERT_EQ(memo.size(), 13 + qsizetype(rows.size()));
        QTableWidget *g = f->grid();
        ASSERT_EQ(g->rowCount(), 1 + int(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto &[name, place] = rows[i];
            const auto &values = plan.records[std::size_t(place)];
            EXPECT_EQ(memo[13 + qsizetype(i)], testenv::leadTextLine(name, values)) << name.toStdString();
            QStringList cells;
            // A missing cell reads as an empty string, so the row comparison reports a mismatch
            // instead of dereferencing null.
            for (int c = 0; c < 13; ++c)
                cells << (g->item(int(i) + 1, c) ? g->item(int(i) + 1, c)->text() : QString());
            EXPECT_EQ(cells, testenv::leadGridRow(name, values)) << name.toStdString();
        }
        f->close();
    }
}

TEST_F(Statements, StatementListAndTheRedItem)
{
    recgen::RecordingSpec plan = measured(6);
    // Levels index all statements in one array: rhythm from 0, depolarisation from 40,
    // repolarisation from 90. As the expected list shows, level 1 lists plainly, 2 adds yellow and
    // 3 adds red.
    plan.levels[1] = 1;
    plan.levels[2] = 2;
    plan.levels[40 + 5] = 3;
    plan.redAlarms = 2;
    plan.yellowAlarms = 1;
    insertEcg(1, atNine(2011, 1, 1), 6, fromSpec(plan));
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    // Each group starts with a bold heading and ends with a blank row, and the alarm counts come
    // last.
    const QStringList expected{"<b>Ritmus diagnózisok</b>", "SINUS RITMUS", "<c:yellow>SINUS TACHIKARDIA", "",
                               "<b>Depolarizáció diagnózisok</b>", "<c:red>JOBBKAMRA HIPERTRÓFIA?", "",
                               "<b>Repolarizáció diagnózisok</b>", "",
                               "<b>Sárga alarmok száma</b>:   1", "<b>Piros alarmok száma</b>:    2"};
    EXPECT_EQ(items(*f), expected);

    // The list is grabbed from the diagnosis page, so that page is made current before its
    // viewport is captured.
    f->setCurrentPage(ViewerPage::Diagnosis);
    QListWidget *lb = f->statementList();
    const QImage img = lb->viewport()->grab().toImage();
    // Counts strongly red pixels inside the item's rectangle, clipped to the grabbed image.
    auto redIn = [&](int row) {
        const QRect r = lb->visualItemRect(lb->item(row));
        int n = 0;
        for (int y = r.top(); y <= r.bottom() && y < img.height(); ++y)
            for (int x = r.left(); x <= r.right() && x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    };
    // Only the red-level item paints red. The plain row 1 and the yellow row 2 must show none,
    // since yellow's high green part fails the test.
    EXPECT_GT(redIn(5), 10);
    EXPECT_EQ(redIn(1), 0);
    EXPECT_EQ(redIn(2), 0);
    f->close();
}

TEST_F(Statements, CapitalAccentsStayInsideTheirRows)
{
    recgen::RecordingSpec plan = measured(6);
    plan.levels[8] = 1;    // PITVARFIBRILLÁCIÓ ÉS TACHIKARDIA
    plan.levels[13] = 1;   // TÖBBGÓCÚ KAMRAI ES
    insertEcg(1, atNine(2011, 1, 1), 6, fromSpec(plan));
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    f->setCurrentPage(ViewerPage::Diagnosis);
    QListWidget *lb = f->statementList();
    const QImage shot = lb->viewport()->grab().toImage();
    int checked = 0;
    for (int row = 0; row < lb->count(); ++row) {
        const QString text = lb->item(row)->text();
        // Only the two rows with capital accented letters are measured.
        if (text != RhythmTexts[8] && text != RhythmTexts[13])
            continue;
        SCOPED_TRACE(text.toStdString());
        ++checked;
        // The ink is found by comparing the text with its unaccented form, which yields the rows
        // used only by accents. All of that ink must lie inside the item's rectangle.
        const testenv::TextInk ink =
            testenv::inkOf(lb->font(), text, translateChars(text, AccentedLetters, PlainLetters));
        EXPECT_GT(ink.accentRows, 0);
        EXPECT_TRUE(testenv::inkInside(shot, lb->visualItemRect(lb->item(row)), ink));
    }
    // Proves both rows were listed, so the loop did not pass vacuously.
    EXPECT_EQ(checked, 2);
    f->close();
}

TEST_F(Statements, MeasurementCheckButton)
{
    insertEcg(1, atNine(2011, 1, 1), 7, fromSpec(measured(7)));
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    f->measurementCheckButton->click();   // default limits: every non-zero value fails
    // One error dialog with only an OK button, naming each failing value in turn.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok));
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Ez egy ROSSZ meres volt, hibás: I_R1 QRS PQ "));
    // Every other limit is zeroed. The limits set here match the recording's own values: 150 for
    // I_R1, 94 ms for QRS (the shown milliseconds, not the word 47) and 160 ms for PQ. With these,
    // every value passes and the information dialog follows.
    MeasCheckLimits.fill(0);
    MeasCheckLimits[1] = MeasCheckLimits[2] = 150;   // I_R1
    MeasCheckLimits[25] = MeasCheckLimits[26] = 94;  // QRS
    MeasCheckLimits[27] = 100;
    MeasCheckLimits[28] = 160;                       // PQ
    f->measurementCheckButton->click();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].type, DialogType::Information);
    EXPECT_EQ(dialogs[1].text, QStringLiteral("Ez egy JO meres volt..."));
    f->close();
}

TEST_F(Statements, ClicksOpenHelpOrTheEditor)
{
    recgen::RecordingSpec plan = measured(6);
    plan.levels[1] = 1;         // 11101
    plan.levels[40 + 5] = 3;    // 11205
    plan.levels[90 + 3] = 1;    // 11303
    const QByteArray block = fromSpec(plan);
    insertEcg(1, atNine(2011, 1, 1), 6, block);
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    QWidget *pic = f->reportPicture();
    // Id of the red depolarisation statement set at level index 45.
    const QPoint p = pointOf(*f, 11205);
    const QString helpFile = ProgramDir + QStringLiteral("noctave.chm");

    // The pointer: the hand over a statement, the default off the list.
    mouse(pic, QEvent::MouseMove, p, Qt::NoButton);
    // The hand shows over the region; the arrow shows at (3, 3), off every region.
    EXPECT_EQ(pic->cursor().shape(), Qt::PointingHandCursor);
    mouse(pic, QEvent::MouseMove, QPoint(3, 3), Qt::NoButton);
    EXPECT_EQ(pic->cursor().shape(), Qt::ArrowCursor);

    // No help file: nothing is asked of the help layer.
    click(pic, p, p + QPoint(1, 0));
    // The click above came before the help file existed, so nothing reached the help layer.
    EXPECT_TRUE(help.empty());
    makeHelpFile();
    click(pic, p + QPoint(1, 0), p + QPoint(2, 0));   // 2-pixel cells differ: no click
    EXPECT_TRUE(help.empty());
    // p and p+1 share a cell because p.x is even, so this counts as a click. The topic passed to
    // help is the statement id.
    click(pic, p, p + QPoint(1, 0));
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0], std::make_pair(helpFile, 11205));
    EXPECT_TRUE(dialogs.empty());
    // Nothing opened it: the error, also with VistaMode (one more try there).
    helpOpens = false;
    // With helpOpens false, one click asks for help once and shows the not-installed error once.
    click(pic, p, p);
    EXPECT_EQ(help.size(), 2u);
    const QString notInstalled = QStringLiteral("A Szakértői rendszer EKG információit megjelenítő modul nincs "
                                                "telepítve, kérjük telepítse azt a CDROM hhupdate könyvtárából!");
    EXPECT_EQ(errorsWith(notInstalled), 1);
    VistaMode = true;
    click(pic, p, p);
    // VistaMode makes the viewer ask twice before giving the same error, so the help count goes
    // from 2 to 4.
    EXPECT_EQ(help.size(), 4u);
    EXPECT_EQ(errorsWith(notInstalled), 2);
    VistaMode = false;
    helpOpens = true;

    // The right button on a stored recording: the editor on the statement's list.
    help.clear();
    // Each list's statement opens the editor on that list's page (rhythm 0, depolarisation 1,
    // repolarisation 2), with the window as owner.
    for (auto [id, page] : std::vector<std::pair<int, int>>{{11101, 0}, {11205, 1}, {11303, 2}}) {
        const QPoint q = pointOf(*f, id);
        click(pic, q, q + QPoint(1, 1), Qt::RightButton);
        ASSERT_FALSE(host.editor.requests.empty());
        EXPECT_EQ(host.editor.requests.back().page, page) << id;
        EXPECT_EQ(host.editor.owners.back(), f);
    }
    EXPECT_EQ(host.editor.requests.size(), 3u);
    // prechecked holds the recording's currently set statements for each list, numbered within
    // that list.
    EXPECT_EQ(host.editor.requests[0].prechecked[0], QList<int>{1});
    EXPECT_EQ(host.editor.requests[0].prechecked[1], QList<int>{5});
    EXPECT_EQ(host.editor.requests[0].prechecked[2], QList<int>{3});
    EXPECT_TRUE(help.empty());
    EXPECT_EQ(hashOf(stored(1)), hashOf(block));   // cancelled: nothing written
    // The same on the opinion page's picture.
    f->setCurrentPage(ViewerPage::Opinion);
    // The opinion page's picture reaches the editor just as the report picture does.
    click(f->opinionPicture(), p, p, Qt::RightButton);
    EXPECT_EQ(host.editor.requests.size(), 4u);
    f->setCurrentPage(ViewerPage::Report);
    // Without an editor the right button opens help.
    host.offersEditor = false;
    click(pic, p, p, Qt::RightButton);
    // help was cleared before the right-button loop, so this is the first request since then.
    EXPECT_EQ(help.size(), 1u);
    host.offersEditor = true;
    f->close();

    // Just received: help, never the editor.
    help.clear();
    // A just-received recording has no stored row (notStored), so the right button falls back to
    // help and the editor count stays at four.
    ViewerWindow *g = ViewerWindow::openJustReceived(owner.get(), &host, dm.get(), bytes(block), 6, &patientInfo);
    ASSERT_TRUE(g);
    g->resize(900, 640);
    g->redraw();
    ASSERT_TRUE(g->notStored);
    const QPoint gp = pointOf(*g, 11205);
    click(g->reportPicture(), gp, gp, Qt::RightButton);
    EXPECT_EQ(help.size(), 1u);
    EXPECT_EQ(host.editor.requests.size(), 4u);
    g->ready = false;
    g->close();
}

TEST_F(Statements, EditRoundTripKeepsOtherWritersBytes)
{
    recgen::RecordingSpec plan = measured(6);
    plan.levels[0] = 2;
    plan.levels[1] = 2;
    plan.levels[40 + 5] = 3;
    plan.levels[40 + 7] = 1;
    const QByteArray block = fromSpec(plan);
    // 8192 bytes covers the statement bytes up to offset 8187 that the expectations below index.
    ASSERT_EQ(block.size(), 8192);
    insertEcg(1, atNine(2011, 1, 1), 6, block);
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    const QPoint p = pointOf(*f, 11205);

    // Another connection rewrites bytes 2..31 after the viewer loaded the row.
    QByteArray expected = block;
    // Values 0xA2..0xBF differ from the generated block, so any rewrite of the whole blob from the
    // window's copy would show up byte by byte.
    for (int i = 2; i < 32; ++i)
        expected[i] = char(0xA0 + i);
    {
        // A separate named connection, committed and closed in its own scope. removeDatabase runs
        // only after the QSqlDatabase handle is gone, as Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("mover"));
        db.setDatabaseName(path);
        db.setUserName(QStringLiteral("sysdba"));
        db.setPassword(QStringLiteral("quillbox7"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update ecg set ekg=? where code=1"));
        q.addBindValue(expected);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        q.finish();
        ASSERT_TRUE(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mover"));

    // The editor must also see level 2 and level 3 statements as checked. Rhythm 0 is absent
    // because the lists start at 1.
    host.editor.script = [](const StatementEditRequest &r) {
        EXPECT_EQ(r.prechecked[0], QList<int>{1});
        EXPECT_EQ(r.prechecked[1], (QList<int>{5, 7}));
        EXPECT_TRUE(r.prechecked[2].isEmpty());
        return offered({QList<int>{1}, QList<int>{7}, QList<int>{3}});   // depol 5 off, repol 3 on
    };
    // One second earlier, so a lastmod written during the click compares as not earlier.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const int fills = f->fillParametersCount;
    click(f->reportPicture(), p, p, Qt::RightButton);
    ASSERT_EQ(host.editor.requests.size(), 1u);
    EXPECT_EQ(host.editor.requests[0].page, 1);
    EXPECT_TRUE(dialogs.empty());

    expected[8048] = 2;   // rhythm 0: never offered, kept
    // Checked statements are stored as level 1, so rhythm 1 drops from 2 to 1. Depolarisation 5
    // (8048+45) goes to 0 and 7 stays 1, while repolarisation 3 (8048+93) and 49 (8048+139) become
    // 1.
    expected[8049] = 1;
    expected[8093] = 0;
    expected[8095] = 1;
    expected[8141] = 1;
    expected[8187] = 1;
    const QByteArray now = stored(1);
    ASSERT_EQ(now.size(), block.size());
    // Every byte is compared, so bytes 2..31 must still hold the other connection's values: only
    // statement bytes were written.
    for (int i = 0; i < now.size(); ++i)
        if (now[i] != expected[i])
            ADD_FAILURE() << "byte " << i << ": " << int(std::uint8_t(now[i])) << " != "
                          << int(std::uint8_t(expected[i]));
    // The write also stamps lastmod.
    EXPECT_GE(dm->openSql(QStringLiteral("select lastmod from ecg where code=1")).value(0).toDateTime(), before);

    // The window shows the new set: list, report and slot 1's copy.
    EXPECT_EQ(f->fillParametersCount, fills + 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // After the write, the pointer over the report is back to the arrow.
    EXPECT_EQ(f->reportPicture()->cursor().shape(), Qt::ArrowCursor);
    const QStringList list = items(*f);
    // Depolarisation 5 is gone and 7 shows without colour markup. The repolarisation 49 line
    // appears alongside repolarisation 3.
    EXPECT_TRUE(list.contains(RhythmTexts[1]));
    EXPECT_FALSE(list.contains(QStringLiteral("<c:red>") + DepolTexts[5]));
    EXPECT_TRUE(list.contains(DepolTexts[7]));
    EXPECT_TRUE(list.contains(RepolTexts[3]));
    EXPECT_TRUE(list.contains(RepolTexts[49]));
    // The report's clickable regions follow the new set.
    EXPECT_FALSE(hasRegion(*f, 11205));
    EXPECT_TRUE(hasRegion(*f, 11303));
    EXPECT_TRUE(hasRegion(*f, 11349));
    // Slot 1's blob copy takes only the new statement bytes 8048..8187.
    const auto &blob = f->model().slotBlobs[1];
    for (int i = 8048; i < 8188; ++i)
        EXPECT_EQ(blob[std::size_t(i)], std::uint8_t(expected[i])) << i;
    EXPECT_EQ(blob[2], std::uint8_t(block[2]));   // the window's copy of the rest stays as loaded
    f->close();
}

// Rows of the older family carry no type (NULL) or 0: the viewer shows them
// as kind 1, and their correction is stored like any other. A correction that
// cannot be stored is said so.
TEST_F(Statements, CorrectionOfAnUntypedRowIsStoredOrRefusedAloud)
{
    recgen::RecordingSpec plan = measured(1);
    plan.levels[40 + 5] = 3;
    const QByteArray block = fromSpec(plan);
    ASSERT_EQ(block.size(), 8192);
    // NULL for code 1 and 0 for code 2. The rows are inserted directly, so ekgtype holds exactly
    // these values.
    const QVariant types[] = {QVariant(), QVariant(0)};
    for (qint32 code : {1, 2}) {
        SCOPED_TRACE(code);
        {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("insert into ecg (code, patientcode, ekgdate, ekgtype, ekg) values (?, ?, ?, ?, ?)"),
                      {code, patient, atNine(2011, 1, code), types[code - 1], block});
            w.commit();
        }
        ViewerWindow *f = open(code);
        ASSERT_TRUE(f);
        // Answer with only depolarisation 7 checked, so depolarisation 5 must be cleared.
        host.editor.script = [](const StatementEditRequest &) {
            return offered({QList<int>{}, QList<int>{7}, QList<int>{}});   // depol 5 off, 7 on
        };
        const QPoint p = pointOf(*f, 11205);
        click(f->reportPicture(), p, p, Qt::RightButton);
        // host is a fixture member, so editor requests pile up across iterations and across the
        // deleted-row case below.
        EXPECT_TRUE(dialogs.empty());
        const QByteArray now = stored(code);
        ASSERT_EQ(now.size(), block.size());
        // Offset 8048+45 is depolarisation 5 and 8048+47 is depolarisation 7.
        EXPECT_EQ(int(now[8048 + 45]), 0);
        EXPECT_EQ(int(now[8048 + 47]), 1);
        EXPECT_EQ(int(now[8048 + 139]), 1);   // the doctor's confirmation
        // Nothing before the statement bytes changes.
        EXPECT_EQ(now.left(8048), block.left(8048));
        f->close();
    }

    // The row went away under the open window: nothing is stored, and the
    // doctor is told.
    insertEcg(3, atNine(2011, 2, 1), 6, block);
    ViewerWindow *f = open(3);
    ASSERT_TRUE(f);
    {
        WriteScope w(*dm);
        // The row is deleted through a write scope while the window still holds its copy.
        w.execSql(QStringLiteral("delete from ecg where code=3"));
        w.commit();
    }
    const QPoint p = pointOf(*f, 11205);
    click(f->reportPicture(), p, p, Qt::RightButton);
    // The editor is still asked (two requests from the loop plus this one); the failure shows up
    // only at the write.
    ASSERT_EQ(host.editor.requests.size(), 3u);
    EXPECT_EQ(errorsWith(MessageTable[MessageId::RecordNotEditable]), 1);
    // The failed write did not recreate the row.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg where code=3")), QStringLiteral("0"));
    f->close();
}

// A recording with every statement: the opinion page's memo and its buttons
// stay in the opinion's own area, above the rhythm strip.
TEST_F(Statements, OpinionMemoKeepsItsAreaUnderAFullList)
{
    recgen::RecordingSpec plan = measured(6);
    // All levels are set, so every list is full and the report is as long as it gets.
    plan.levels.fill(1);
    insertEcg(1, atNine(2011, 1, 1), 6, fromSpec(plan));
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    // A larger window, then the opinion page and a redraw, so the areas are laid out for that
    // page.
    f->resize(1100, 800);
    f->setCurrentPage(ViewerPage::Opinion);
    f->redraw();
    const OpinionArea o = f->output().opinionRect;
    const ReportOutput &g = f->output();
    // The opinion area ends two pixels below a point fourteen grid centimetres from the grid's
    // top.
    EXPECT_EQ(o.bottom, 2 + g.gridTop + 14 * g.gridCm);
    const QRect memo = f->opinionMemo()->geometry();
    EXPECT_GE(memo.top(), o.top);
    EXPECT_GE(memo.height(), 30);
    // Both buttons must end within the area, above the rhythm strip.
    for (QWidget *w : {static_cast<QWidget *>(f->saveOpinionButton()), static_cast<QWidget *>(f->cancelOpinionButton())})
        EXPECT_LE(w->geometry().bottom(), o.bottom) << w->objectName().toStdString();
    f->close();
}

TEST_F(Statements, RefusedEditsWriteNothing)
{
    // Kinds whose statement bytes are something else: a region planted under
    // the pointer does not make them editable.
    qint32 code = 10;
    for (int kind : {8, 16, 18, 19}) {
        SCOPED_TRACE(kind);
        // Each kind's block comes from the fixture's generator and is inserted under a fresh code,
        // starting at 11.
        const QByteArray block = recording(kind);
        insertEcg(++code, atNine(2011, 1, code), kind, block);
        ViewerWindow *f = open(code);
        ASSERT_TRUE(f);
        // The region is planted through a const_cast on the window's output, so the right-click
        // below lands on an id the viewer would otherwise edit.
        auto &regions = const_cast<ReportOutput &>(f->output()).statementRegions;
        regions[1] = {10, 10, 200, 40, 11205};
        host.editor.script = [](const StatementEditRequest &) { return offered({QList<int>{1}, {}, {}}); };
        click(f->reportPicture(), QPoint(20, 20), QPoint(20, 20), Qt::RightButton);
        // The editor is never asked for these kinds, and the stored blob stays as inserted.
        EXPECT_TRUE(host.editor.requests.empty());
        EXPECT_EQ(hashOf(stored(code)), hashOf(block));
        // ... nor does the write itself take them.
        StatementLevels levels{};
        levels.fill(1);
        // Called directly with every level set, the write refuses and changes nothing.
        EXPECT_FALSE(writeStatementLevels(*dm, code, levels, QDateTime::currentDateTime()));
        EXPECT_EQ(hashOf(stored(code)), hashOf(block));
        f->close();
    }
    // A block too short for the statements, and codes of no stored row.
    insertEcg(30, atNine(2012, 1, 1), 6, recording(6).left(8187));
    EXPECT_FALSE(writeStatementLevels(*dm, 30, StatementLevels{}, QDateTime::currentDateTime()));
    EXPECT_EQ(stored(30).size(), 8187);
    // Code 999 has no row.
    EXPECT_FALSE(writeStatementLevels(*dm, 999, StatementLevels{}, QDateTime::currentDateTime()));
    // Codes of recordings not stored run no statement at all.
    const qint64 readId = dm->queryValue(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    qint64 writeId = 0;
    {
        WriteScope w(*dm);
        writeId = w.queryValue(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    }
    AttachmentWatch watch(path, {readId, writeId});
    const qint64 before = watch.fetches();
    // Codes 0 and -1 are refused before any statement runs on either connection.
    for (qint32 none : {0, -1})
        EXPECT_FALSE(writeStatementLevels(*dm, none, StatementLevels{}, QDateTime::currentDateTime()));
    EXPECT_EQ(watch.fetches(), before);
    // None of these refusals shows a dialog.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Statements, HeldRowFailsTheWriteAndKeepsTheEditedLevels)
{
    recgen::RecordingSpec plan = measured(6);
    plan.levels[1] = 1;
    plan.levels[40 + 5] = 3;
    const QByteArray block = fromSpec(plan);
    insertEcg(1, atNine(2011, 1, 1), 6, block);
    ViewerWindow *f = open(1);
    ASSERT_TRUE(f);
    const QPoint p = pointOf(*f, 11205);
    // Rhythm 1 stays checked, depolarisation 5 is cleared and repolarisation 4 is switched on.
    host.editor.script = [](const StatementEditRequest &) {
        return offered({QList<int>{1}, QList<int>{}, QList<int>{4}});
    };
    const int fills = f->fillParametersCount;
    // Another connection holds an uncommitted update of row 1 while the right-click runs, so the
    // viewer's write meets a lock.
    testenv::whileAnotherWriterHolds(path, QStringLiteral("update ecg set comment=? where code=1"),
                                     {QStringLiteral("másik")},
                                     [&] { click(f->reportPicture(), p, p, Qt::RightButton); });
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    // Either wording of the lock failure is accepted.
    EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("update conflict"), Qt::CaseInsensitive)
                || dialogs[0].text.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive))
        << dialogs[0].text.toStdString();
    EXPECT_EQ(hashOf(stored(1)), hashOf(block));
    // The window's model keeps the edited levels and its list shows repolarisation 4. Its blob
    // copy keeps the stored 3 at depolarisation 5 (8088+5).
    EXPECT_EQ(f->model().slotRecordings[1].depolLevels[5], 0);
    EXPECT_EQ(f->model().slotRecordings[1].repolLevels[4], 1);
    EXPECT_TRUE(items(*f).contains(RepolTexts[4]));
    EXPECT_EQ(f->model().slotBlobs[1][8088 + 5], 3);   // the copy stays what is stored
    // The window still refilled once, even though the write failed.
    EXPECT_EQ(f->fillParametersCount, fills + 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f->close();
}
