// The viewer's loading protocol against a real database, its page plans, the
// report grid numbers and the gain steps.
#include "viewerfixture.h"

#include "core/datefmt.h"
#include "core/texttables.h"
#include "viewer/reportgeometry.h"
#include "viewer/viewerloading.h"
#include "viewer/viewerstate.h"

using namespace sirmon;
using namespace viewertest;

namespace {

// Gives the recording time for these tests: ten in the morning of the given day.
QDateTime at(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(10, 0)); }

} // namespace

// The codes are given in mixed order and load into slots 1 to 5, newest first. Three reference
// rows test which reference is picked.
TEST_F(ViewerDb, FiveRecordingsNewestFirstAgainstTheLatestEarlierReference)
{
    const QByteArray six = recording(6);
    // 40 is the newest; the dates do not follow the codes elsewhere on purpose.
    insertEcg(12, at(2011, 2, 1), 6, six);
    insertEcg(40, at(2011, 4, 5), 6, six, false, false, QStringLiteral("Rendben."));
    insertEcg(7, at(2011, 1, 15), 6, six);
    insertEcg(33, at(2011, 3, 20), 6, six);
    insertEcg(21, at(2011, 3, 10), 6, six);
    insertEcg(101, at(2011, 1, 1), 6, six, true);
    insertEcg(102, at(2011, 3, 1), 2, recording(2), true);
    insertEcg(103, at(2011, 5, 1), 6, six, true);

    auto model = std::make_unique<RecordingModel>();
    ViewerPatient p;
    p.code = patient;
    p.name = QStringLiteral("Kiss Anna");
    const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {12, 40, 7, 33, 21});
    ASSERT_TRUE(load.ok());
    EXPECT_TRUE(load.skipped.isEmpty()) << load.skipped.join('\n').toStdString();
    EXPECT_EQ(load.recordCount, 5);
    // ecgCodes is indexed by slot. Slot 0 stays 0 here, and the other five run by date from Apr 5
    // back to Jan 15.
    const std::array<qint32, 6> codes{0, 40, 33, 21, 12, 7};
    EXPECT_EQ(load.ecgCodes, codes);
    const QString d = QStringLiteral("%1,%2,%3,%4,%5")
                          .arg(formatDateTimeStr(at(2011, 4, 5)), formatDateTimeStr(at(2011, 3, 20)),
                               formatDateTimeStr(at(2011, 3, 10)), formatDateTimeStr(at(2011, 2, 1)),
                               formatDateTimeStr(at(2011, 1, 15)));
    EXPECT_EQ(load.caption, QStringLiteral("Offline ECG info: Kiss Anna (") + d + QStringLiteral(")"));
    EXPECT_EQ(load.recordDate, at(2011, 4, 5));
    EXPECT_FALSE(load.isReference);
    ASSERT_TRUE(load.hasReference);
    // Row 102 wins. Row 103 (May 1) is later than the newest recording (Apr 5), and of the earlier
    // 101 (Jan 1) and 102 (Mar 1), the later one is taken.
    EXPECT_EQ(load.referenceCode, 102);
    EXPECT_EQ(model->slotAttr[6], 2);   // an older-family reference: kind 2
    EXPECT_EQ(model->slotAttr[0], 0);   // never twelve-lead
    // slotAttr[6 + s] holds the kind of slot s, so indices 7 to 11 are the five kind-6 recordings.
    for (int s = 1; s <= 5; ++s)
        EXPECT_EQ(model->slotAttr[std::size_t(6 + s)], 6);
    // The opinion is the comment stored on row 40, the newest recording.
    EXPECT_EQ(load.opinion, QStringLiteral("Rendben."));
    EXPECT_EQ(load.pages.reportCaption, QStringLiteral("I,II,III,aVR,aVL,aVF"));
    // Five recordings show the chest page and hide the opinion page.
    EXPECT_TRUE(load.pages.shows(ViewerPage::Chest));
    EXPECT_FALSE(load.pages.shows(ViewerPage::Opinion));
    EXPECT_FALSE(load.pages.shows(ViewerPage::Raw));
    // The current recording's strip count, not that of the slot parsed last.
    EXPECT_EQ(model->slotRecordings[1].rhythmCount, 793);
}

// The refusal rests on the count alone, because none of the six codes and not even the empty
// patient exists in the database.
TEST_F(ViewerDb, SixCodesAreRefusedWithoutReadingAnything)
{
    auto model = std::make_unique<RecordingModel>();
    const ViewerLoad load = loadStoredRecordings(*dm, *model, {}, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(load.refusedMessage, MessageId::TooManyRecordsMax5);
    EXPECT_FALSE(load.ok());
    EXPECT_EQ(MessageTable[MessageId::TooManyRecordsMax5], QStringLiteral("Túl sok kijelölt felvétel (max 5)!"));
}

// A kind-6 reference from 2010 exists. Each case adds one recording after it and loads just that
// recording.
TEST_F(ViewerDb, NoReferenceBesideReferencesPcAndRhythmOrRawKinds)
{
    insertEcg(1, at(2010, 1, 1), 6, recording(6), true);
    struct Case { const char *what; int type; bool ref; bool pc; bool isReference; };
    const Case cases[] = {{"reference", 6, true, false, true},
                          {"pc", 6, false, true, true},
                          {"kind 8", 8, false, false, false},
                          {"kind 18", 18, false, false, false},
                          {"kind 6", 6, false, false, false}};
    // Codes run from 11 to 15, one per case, and rows from earlier cases stay in the database.
    qint32 code = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        insertEcg(++code, at(2011, 1, 1), c.type, recording(c.type), c.ref, c.pc);
        auto model = std::make_unique<RecordingModel>();
        ViewerPatient p;
        p.code = patient;
        const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {code});
        ASSERT_TRUE(load.ok());
        EXPECT_EQ(load.isReference, c.isReference);
        // Only the plain kind-6 recording gets the 2010 reference. A reference row or a pc row
        // counts as a reference itself, and kinds 8 and 18 get no reference.
        EXPECT_EQ(load.hasReference, std::string(c.what) == "kind 6");
    }
}

// Rhythm-only recordings show the questionnaire page beside the rhythm and
// the opinion when the recorder stored answers, and only then.
TEST_F(ViewerDb, RhythmOnlyRecordingsShowTheirAnswers)
{
    // Runs through codes 1 to 8. The code also serves as the day in January, so each row has its
    // own date.
    qint32 code = 0;
    for (int kind : {8, 9, 16, 17})
        for (bool answered : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (answered ? " answered" : ""));
            recgen::RecordingSpec plan = recgen::sampleSpec(kind);
            // The three answer fields are set together, all on or all off.
            plan.answersFlag = answered;
            plan.questionnaireMarker = answered ? 1 : 0;
            plan.answers = answered ? std::vector<int>{2, 5} : std::vector<int>{};
            insertEcg(++code, at(2011, 1, code), kind, fromSpec(plan));
            auto model = std::make_unique<RecordingModel>();
            ViewerPatient p;
            p.code = patient;
            const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {code});
            ASSERT_TRUE(load.ok());
            for (int i = 0; i < ViewerPageCount; ++i) {
                const ViewerPage page = ViewerPage(i);
                // Rhythm and Opinion are always shown, and Questionnaire only when answers were
                // stored.
                const bool want = page == ViewerPage::Rhythm || page == ViewerPage::Opinion
                                  || (answered && page == ViewerPage::Questionnaire);
                EXPECT_EQ(load.pages.shows(page), want) << "page " << i;
            }
        }
}

TEST_F(ViewerDb, RowsThatDoNotFitAreSkippedWithTheirCode)
{
    // Beside the loadable row 5, row 6 has kind 23, row 8 has a blob of 80000 zero bytes, and code
    // 77 has no row at all.
    insertEcg(5, at(2011, 1, 1), 6, recording(6));
    insertEcg(6, at(2011, 1, 2), 23, recording(6));
    insertEcg(8, at(2011, 1, 3), 6, QByteArray(80000, '\0'));
    insertEcg(9, at(2011, 1, 4), 7, recording(6));   // a kind-7 row too short for its chest leads
    auto model = std::make_unique<RecordingModel>();
    ViewerPatient p;
    p.code = patient;
    const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {5, 6, 8, 9, 77});
    ASSERT_TRUE(load.ok());
    // Newest first: 77, 9, 8 and 6 leave slots 1 to 4 empty; 5 keeps slot 5.
    EXPECT_EQ(load.recordCount, 5);
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(load.ecgCodes[std::size_t(slot)], 0) << slot;
    EXPECT_EQ(load.ecgCodes[5], 5);
    // A loaded slot has its blob length set, and an empty slot keeps 0.
    EXPECT_GT(model->blobLengths[5], 0u);
    EXPECT_EQ(model->blobLengths[1], 0u);
    ASSERT_EQ(load.skipped.size(), 4);
    // Each skipped entry is the not-found text, then the code in parentheses, then a reason,
    // listed in slot order. Only the prefix is checked.
    const QString prefix = MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (");
    EXPECT_TRUE(load.skipped[0].startsWith(prefix + QStringLiteral("77) "))) << load.skipped[0].toStdString();
    EXPECT_TRUE(load.skipped[1].startsWith(prefix + QStringLiteral("9) ")));
    EXPECT_TRUE(load.skipped[2].startsWith(prefix + QStringLiteral("8) ")));
    EXPECT_TRUE(load.skipped[3].startsWith(prefix + QStringLiteral("6) ")));
}

TEST_F(ViewerDb, MissingRowKeepsItsSlotAndTheOthersTheirs)
{
    insertEcg(5, at(2011, 1, 1), 6, recording(6));
    insertEcg(9, at(2011, 1, 4), 6, recording(6));
    auto model = std::make_unique<RecordingModel>();
    ViewerPatient p;
    p.code = patient;
    const ViewerLoad load = loadStoredRecordings(*dm, *model, p, {5, 7, 9});
    ASSERT_TRUE(load.ok());
    // A missing code still takes a slot: three codes give three slots, with 0 in the middle one
    // for code 7.
    EXPECT_EQ(load.recordCount, 3);
    EXPECT_EQ(load.ecgCodes[1], 9);
    EXPECT_EQ(load.ecgCodes[2], 0);
    EXPECT_EQ(load.ecgCodes[3], 5);
    EXPECT_EQ(load.skipped.size(), 1);

    // Nothing loadable opens nothing.
    EXPECT_FALSE(loadStoredRecordings(*dm, *model, p, {7, 8}).ok());
}

TEST_F(ViewerDb, OpinionIsWrittenWithItsTimeAndNeverForAnUnstoredRecording)
{
    insertEcg(3, at(2011, 1, 1), 6, recording(6), false, false, QStringLiteral("régi"));
    const QDateTime now(QDate(2012, 6, 1), QTime(8, 30));
    // The write replaces the old comment and stamps lastmod with the time passed in, not the
    // clock's time.
    writeEcgComment(*dm, 3, QStringLiteral("új vélemény"), now);
    EXPECT_EQ(readEcgComment(*dm, 3), QStringLiteral("új vélemény"));
    EXPECT_EQ(dm->openSql(QStringLiteral("select lastmod from ecg where code=?"), {3}).value(0).toDateTime(), now);
    // Code 0 means a recording with no row: reading gives an empty string and writing throws
    // DbError.
    EXPECT_EQ(readEcgComment(*dm, 0), QString());
    EXPECT_THROW(writeEcgComment(*dm, 0, QStringLiteral("x"), now), DbError);
}

TEST(ViewerLoading, JustReceivedTakesACopyAndPointsAtNoRow)
{
    // No database is involved here; a received recording is loaded straight from a byte buffer.
    QByteArray buffer = recording(7);
    auto model = std::make_unique<RecordingModel>();
    ViewerPatient p;
    p.code = 4;
    p.name = QStringLiteral("Nagy Béla");
    const QDateTime now(QDate(2012, 1, 2), QTime(3, 4, 5));
    const ViewerLoad load = loadJustReceived(*model, bytes(buffer), 7, &p, now);
    ASSERT_TRUE(load.ok());
    // Slot 1 holds the recording with code 0. With a patient, it is marked not stored and the
    // store button is offered.
    EXPECT_EQ(load.ecgCodes[1], 0);
    EXPECT_TRUE(load.notStored);
    EXPECT_TRUE(load.storeButton);
    EXPECT_TRUE(load.isReference);
    EXPECT_FALSE(load.pages.shows(ViewerPage::Opinion));
    EXPECT_EQ(model->slotAttr[1], 1);
    EXPECT_EQ(load.caption, QStringLiteral("Offline ECG info: Nagy Béla (") + formatDateTimeStr(now) + ")");
    // The model's first buffer.size() bytes are saved, then the source is overwritten. If the
    // model only pointed at the buffer, the comparison would fail.
    const std::vector<std::uint8_t> before(model->slotBlobs[1].begin(), model->slotBlobs[1].begin() + buffer.size());
    buffer.fill('\x55');
    EXPECT_TRUE(std::equal(before.begin(), before.end(), model->slotBlobs[1].begin()));
    EXPECT_EQ(model->blobLengths[1], std::size_t(buffer.size()));

    // Without a patient, the caption falls back to a fixed name, the patient gets code -1 and a
    // placeholder name, and notStored stays false.
    const ViewerLoad none = loadJustReceived(*model, bytes(recording(6)), 6, nullptr, now);
    EXPECT_EQ(none.caption, QStringLiteral("Offline ECG info: VISTU"));
    EXPECT_EQ(none.patient.code, -1);
    EXPECT_EQ(none.patient.name, QStringLiteral("??????"));
    EXPECT_FALSE(none.notStored);

    // An older-family download gets patient code 1 and a fixed diagnosis, and its slot-1 kind
    // entry, slotAttr[7], is 0.
    const ViewerLoad older = loadOlderFamilyDownload(*model, bytes(recording(1)), now);
    ASSERT_TRUE(older.ok());
    EXPECT_EQ(model->slotAttr[7], 0);
    EXPECT_EQ(older.patient.code, 1);
    EXPECT_EQ(older.patient.diagnosis, QStringLiteral("From Vistu"));
    EXPECT_EQ(older.caption, QStringLiteral("Offline ECG info: Vistu"));
}

TEST(ViewerLoading, SlotKindAndTwelveLeadRules)
{
    // slotKindOf keeps kind 6, maps kinds 25 and 3 to 1 when the second argument is 1, and maps
    // kind 3 to 2 when it is 0.
    EXPECT_EQ(slotKindOf(6, 1), 6);
    EXPECT_EQ(slotKindOf(25, 1), 1);
    EXPECT_EQ(slotKindOf(3, 1), 1);
    EXPECT_EQ(slotKindOf(3, 0), 2);
    // For these kinds the twelve-lead answer is fixed whatever the second argument is. Only kind 1
    // depends on it: 12288 gives yes and 8192 gives no.
    for (int k : {7, 11, 13, 15, 19, 20, 21})
        EXPECT_TRUE(twelveLeadOf(k, 8192)) << k;
    for (int k : {6, 8, 9, 10, 12, 14, 16, 17, 18})
        EXPECT_FALSE(twelveLeadOf(k, 12288)) << k;
    EXPECT_TRUE(twelveLeadOf(1, 12288));
    EXPECT_FALSE(twelveLeadOf(1, 8192));
}

TEST(ViewerPages, VisibilityByKindCountAndOrigin)
{
    using P = ViewerPage;
    // Each case gives the kind, the number of recordings and whether it was just received. It then
    // gives the expected visible pages, the active page, the paper-speed switch and the raw-page
    // caption.
    struct Case { int kind; int count; bool received; std::vector<P> shown; P active; bool speed; QString raw; };
    const QString raw2 = QStringLiteral("2 sec nyers EKG"), raw4 = QStringLiteral("4 sec nyers EKG");
    // Across the cases, the opinion page disappears with more than one recording or with a
    // received one, and the chest page comes with several. Paper speed follows the report page,
    // and kinds 18 and 19 get the 4-second raw caption.
    const Case cases[] = {
        {6, 1, false, {P::Report, P::Params, P::Diagnosis, P::Opinion}, P::Report, true, raw2},
        {10, 1, false, {P::Report, P::Raw, P::Params, P::Diagnosis, P::Opinion}, P::Report, true, raw2},
        {8, 1, false, {P::Rhythm, P::Opinion}, P::Rhythm, false, raw2},
        {17, 1, false, {P::Rhythm, P::Opinion}, P::Rhythm, false, raw2},
        {18, 1, false, {P::Raw, P::Opinion}, P::Raw, false, raw4},
        {19, 3, false, {P::Chest, P::Raw}, P::Raw, false, raw4},
        {18, 1, true, {P::Raw}, P::Raw, false, raw4},
        {6, 5, false, {P::Report, P::Chest, P::Params, P::Diagnosis}, P::Report, true, raw2},
        {7, 1, true, {P::Report, P::Params, P::Diagnosis, P::ThreeD}, P::Report, true, raw2},
        // Kinds with all eight measured leads offer the vectorcardiogram.
        {11, 1, false, {P::Report, P::Raw, P::Params, P::Diagnosis, P::Opinion, P::ThreeD}, P::Report, true, raw2},
        {21, 2, false, {P::Report, P::Chest, P::Params, P::Diagnosis, P::ThreeD}, P::Report, true, raw2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " x" << c.count);
        const PagePlan p = planPages(c.kind, c.count, false, c.received);
        for (int i = 0; i < ViewerPageCount; ++i) {
            const bool want = std::find(c.shown.begin(), c.shown.end(), P(i)) != c.shown.end();
            EXPECT_EQ(p.visible[i], want) << "page " << i;
        }
        EXPECT_EQ(p.active, c.active);
        EXPECT_EQ(p.paperSpeedEnabled, c.speed);
        EXPECT_EQ(p.rawCaption, c.raw);
    }
    // The third argument shows the questionnaire page even for kind 6.
    EXPECT_TRUE(planPages(6, 1, true, false).shows(P::Questionnaire));
}

TEST(ReportGeometry, GridOnScreenAndOnPaper)
{
    struct Case { int h; bool print; int cm, fifthCm, topMargin; };
    // On screen, heights of 300 and 440 give 15 and 25 pixels per centimetre. fifthCm is cm / 5
    // rounded down, e.g. 118 / 5 = 23.6 gives 23.
    const Case cases[] = {{300, false, 15, 3, 21}, {440, false, 25, 5, 5},
                          {4066, true, 236, 47, 3}, {2034, true, 118, 23, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.h);
        const GridGeometry g = computeGrid(700, c.h, 17, c.print);
        EXPECT_EQ(g.cm, c.cm);
        EXPECT_EQ(g.fifthCm, c.fifthCm);
        EXPECT_EQ(g.topMargin, c.topMargin);
    }
    // 600 and 300 dpi pages: one centimetre is dpi / 2.54 pixels to within one.
    EXPECT_NEAR(computeGrid(2000, 4066, 17, true).cm, 600 / 2.54, 1.0);
    EXPECT_NEAR(computeGrid(1000, 2034, 17, true).cm, 300 / 2.54, 1.0);
    const GridGeometry g = computeGrid(700, 300, 17, false);
    // On screen, 675 pixels is exactly 45 columns of 15. On paper, the count is one more than the
    // whole centimetres that fit.
    EXPECT_EQ(g.gridWidth, 675);
    EXPECT_EQ(g.columns, 45);
    const GridGeometry pg = computeGrid(700, 300, 17, true);
    EXPECT_EQ(pg.columns, pg.gridWidth / pg.cm + 1);
}

TEST(ReportGeometry, ScalesAndCounts)
{
    EXPECT_EQ(beatSampleDy(100, 15, 1.0), 15);
    EXPECT_EQ(beatSampleDy(100, 25, 0.5), 12);   // 12.5 to even
    // With a third argument of 2, beatSampleX gives half the spacing it gives with 1: 66 and 33.
    EXPECT_EQ(beatSampleX(439, 15, 1), 66);
    EXPECT_EQ(beatSampleX(439, 15, 2), 33);
    EXPECT_EQ(beatSampleX(3, 50, 1), 2);
    EXPECT_EQ(beatSampleX(5, 50, 1), 2);         // 1.5 and 2.5 both to 2
    EXPECT_EQ(rhythmSampleX(20, 15, false), 15); // 20 samples a centimetre
    EXPECT_EQ(rhythmSampleX(40, 15, true), 15);  // 40 on the half-scale strip
    EXPECT_EQ(rhythmSampleDy(100, 15, 1.0, false), 15);
    EXPECT_EQ(rhythmSampleDy(100, 20, 1.0, true), 10);
    // The 793 rhythm samples are those of the kind-6 sample recording. Each of the two flags trims
    // what is drawn, to 584 or to 756, and with neither flag all samples are drawn.
    EXPECT_EQ(rhythmSamplesToDraw(793, true, false), 584);
    EXPECT_EQ(rhythmSamplesToDraw(793, false, true), 756);
    EXPECT_EQ(rhythmSamplesToDraw(793, false, false), 793);
    // 25 × 0.5 = 12.5 is kept as 12, the same rounding beatSampleDy uses.
    EXPECT_EQ(calibrationPulse(25, 0.5).height, 12);
    const PulseShape c = calibrationPulse(15, 1.0);
    // At 15 pixels a centimetre, the pulse spans x 3 to 12 and its top is 3 pixels wide.
    EXPECT_EQ(c.fallX - c.riseX, 3);
    EXPECT_EQ(c.x0, 3);
    EXPECT_EQ(c.x1, 12);
    // The label is the gain in mm/mV with no trailing zeros: 2.5, 5, 20 and 1.25.
    EXPECT_EQ(gainLabelText(10 * 0.25), QStringLiteral("2.5mm/mV"));
    EXPECT_EQ(gainLabelText(10 * 0.5), QStringLiteral("5mm/mV"));
    EXPECT_EQ(gainLabelText(10 * 2.0), QStringLiteral("20mm/mV"));
    EXPECT_EQ(gainLabelText(5 * 0.25), QStringLiteral("1.25mm/mV"));
    // The filter label keeps a leading space.
    EXPECT_EQ(filterCodeLabel(2), QStringLiteral(" 30Hz"));
}

TEST(ViewerGainSteps, ZoomAndArrowKeys)
{
    double g = 1.0;
    std::vector<double> zoom;
    for (int i = 0; i < 4; ++i)
        zoom.push_back(g = zoomButtonGain(g));
    // The zoom button doubles the gain up to 2 and then wraps round to 0.25.
    EXPECT_EQ(zoom, (std::vector<double>{2, 0.25, 0.5, 1}));
    g = 1.0;
    std::vector<double> down;
    for (int i = 0; i < 3; ++i)
        down.push_back(g = gainDown(g));
    // The arrow keys halve or double the gain within 0.25 to 2 and stop at either end.
    EXPECT_EQ(down, (std::vector<double>{0.5, 0.25, 0.25}));
    EXPECT_EQ(gainUp(2.0), 2.0);
    EXPECT_EQ(gainUp(0.25), 0.5);
}
