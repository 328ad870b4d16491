// The vectorcardiogram page: where the scalar curves, plane loops, cube and
// shadows land in a drawing, the print colours, and the page's controls and
// slow drawing in a viewer window on a real database.
#include "../viewerfixture.h"

#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/printerprovider.h"
#include "core/ui/wincolor_qt.h"
#include "tests/support/testenv.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/ui/vcgpainter.h"
#include "viewer/ui/viewerreports.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerstate.h"

#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace sirmon;
using namespace viewertest;

namespace {

// Win32 colours 0x00BBGGRR, each told apart from the others and from the red
// of the longest vector and the black calibration pulse.
constexpr int White = 0xFFFFFF, Grey = 0xC0C0C0, Blue = 0xFF0000, Green = 0x00FF00, DarkGrey = 0x404040;

// Resets every settings global, then gives the five screen colours the distinct values above so a
// test can count a part of the drawing by its pixel colour; the print colours keep whatever
// resetSettingsGlobals leaves unless a test sets them.
void useScreenColors()
{
    resetSettingsGlobals();
    BgColor = White;
    ScaleColor = Grey;
    DrawColor = Blue;
    RefColor = Green;
    TextColor = DarkGrey;
}

// Turns a colour in the 0x00BBGGRR form into the QRgb that QImage::pixel returns, so counts
// compare exactly; Blue 0xFF0000, for instance, is compared as qRgb(0, 0, 255).
QRgb rgbOf(int win) { return qColorFromWin(win).rgb(); }

// Starts from sample spec 7 and overrides only the VCG Q onset and QT; both are narrowed to
// std::uint16_t, so a negative or over-65535 argument wraps instead of failing.
recgen::RecordingSpec kind7(int qOnset, int qt)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(7);
    plan.vcgQOnset = std::uint16_t(qOnset);
    plan.vcgQt = std::uint16_t(qt);
    return plan;
}

// EXPECT rather than ASSERT: a failed parse is reported but the model is still returned, so the
// calling test goes on and fails on its own checks.
std::unique_ptr<RecordingModel> parsed(const QByteArray &block)
{
    auto m = std::make_unique<RecordingModel>();
    EXPECT_TRUE(m->loadAndParse(1, bytes(block), 7, true, false).ok());
    return m;
}

// Pixels of `color` inside `area`.
int countIn(const QImage &img, QRgb color, const QRect &area)
{
    int n = 0;
    // Clipping first keeps pixel() inside the image when a test passes a rectangle reaching past
    // the edges, such as QRect(250, 0, 2000, 2000); QRect's bottom() and right() are inclusive,
    // hence the <= bounds.
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixel(x, y) == color;
    return n;
}

} // namespace

// With every lead at zero each scalar curve is a flat line, so its pixels must lie exactly on the
// layout's baselines, and the only other ink left of the grid is the calibration pulse.
TEST(VcgDrawing, ScalarCurvesOnTheirBaselinesAndTheCalibrationPulse)
{
    useScreenColors();
    RecordingModel flat;   // every lead 0: each curve is its baseline
    const VcgBeat beat = computeVcg(flat.slotRecordings[1], {});
    // For a 205 x 500 drawing the unit is 20 px and the grid starts at y 50; the nine baselines
    // sit 40 px (two units) apart, the first at 90, two units below the grid's top.
    const VcgScalarLayout l = vcgScalarLayoutOf(205, 500, 0, 0);
    EXPECT_EQ(l.u, 20);
    EXPECT_EQ(l.grid.top(), 50);
    EXPECT_EQ(l.baselines, (std::array<int, 9>{90, 130, 170, 210, 250, 290, 330, 370, 410}));

    // The pulse height follows the gain: 1.0 gives one unit (20 px), 0.5 gives half a unit (10
    // px).
    for (auto [gain, height] : {std::pair{1.0, 20}, {0.5, 10}}) {
        SCOPED_TRACE(gain);
        QImage img(205, 500, QImage::Format_RGB32);
        // Magenta is used by nothing the page draws, so any pixel still magenta afterwards was
        // left unpainted.
        img.fill(Qt::magenta);
        QPainter p(&img);
        VcgScene scene{&flat, &beat, gain, 1, false, {}};
        drawVcgScalarLeads(p, scene, 205, false, 20, 0, 0, 500);
        p.end();
        EXPECT_EQ(countIn(img, qRgb(255, 0, 255), img.rect()), 0);   // the background is painted
        // 0.88 s at 50 mm/s: 4.4 units from the second grid line.
        for (int y : l.baselines)
            EXPECT_GE(countIn(img, rgbOf(Blue), QRect(2 * l.u, y, 4 * l.u, 1)), 4 * l.u) << y;
        // Rows 50 to 88, between the grid's top and the first baseline, must hold no curve pixel
        // at all.
        EXPECT_EQ(countIn(img, rgbOf(Blue), QRect(2 * l.u, 50, 5 * l.u, 39)), 0);
        // The pulse stands on the grid's bottom line, left of the grid.
        int top = img.height(), bottom = -1;
        // Only columns left of the grid are scanned, and only pure black counts, so grid lines and
        // curves cannot widen the measured span.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < l.grid.left(); ++x)
                if (img.pixel(x, y) == qRgb(0, 0, 0)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // The grid is 20 units high, so its bottom line is at 50 + 20 x 20 = 450.
        EXPECT_EQ(bottom, l.grid.top() + 20 * l.u);
        EXPECT_EQ(bottom - top, height);
    }
}

// The three plane loops must stay inside their boxes in the left 200 columns, while the cube on
// the right carries the 3D loop and a shadow on each back face.
TEST(VcgDrawing, PlaneLoopsInTheirBoxesAndShadowsOnTheBackFace)
{
    useScreenColors();
    const auto model = parsed(fromSpec(kind7(0, 0)));
    const VcgBeat beat = computeVcg(model->slotRecordings[1], model->slotBlob(1));
    VcgScene scene{model.get(), &beat, 1.0, 1, false, VcgView::fromDegrees(300, 15)};
    QImage img(900, 600, QImage::Format_RGB32);
    QPainter p(&img);
    drawVcg3dPanel(p, scene, 900, false, 20, 0, 0, 600);
    p.end();

    const int u = vcgUnit(600);
    int inBoxes = 0;
    for (VcgPlane plane : {VcgPlane::Frontal, VcgPlane::Horizontal, VcgPlane::Sagittal}) {
        SCOPED_TRACE(int(plane));
        // Each plane panel is 200 px high, a third of the 600-px drawing.
        const QRect panel = vcgPlanePanel(plane, 600, 0, 0);
        EXPECT_EQ(panel.height(), 200);
        // The box is widened by a pixel on each side so loop pixels lying on its border line still
        // count as inside.
        const QRect box = vcgPlaneBox(panel, u).adjusted(-1, -1, 1, 1);
        const int n = countIn(img, rgbOf(Blue), box);
        EXPECT_GT(n, 100);
        inBoxes += n;
        // Pure red, used for neither screen colour, marks the longest vector and its label in each
        // panel.
        EXPECT_GT(countIn(img, qRgb(255, 0, 0), panel), 20);   // the longest vector and its label
    }
    // Every loop pixel left of the cube's drawing lies in a plane's box.
    EXPECT_EQ(countIn(img, rgbOf(Blue), QRect(0, 0, 200, 600)), inBoxes);

    // The x = -G shadow on the sagittal back face.
    const VcgCubeBox cube = vcgCubeLayout(900, 600, 0);
    // Rebuilds the drawing's projection: G is the cube's half side in signal units, and the scale
    // fits 4G into the cube's side less 6 px, so the x = -G face's four corners map to the same
    // pixels the painter used.
    const double G = vcgCubeHalf(beat), scale = (cube.side - 6) / (4 * G);
    auto at = [&](double y, double z) {
        return QPointF(cube.centreX() + vcgScreenX(scene.view, -G, y, z) * scale,
                       cube.centreY() + vcgScreenY(scene.view, -G, y, z) * scale);
    };
    const QPolygonF face{at(-G, -G), at(G, -G), at(G, G), at(-G, G)};
    int onFace = 0, elsewhere = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 200; x < img.width(); ++x)
            if (img.pixel(x, y) == rgbOf(Green))
                (face.containsPoint(QPointF(x, y), Qt::OddEvenFill) ? onFace : elsewhere) += 1;
    EXPECT_GT(onFace, 50);
    EXPECT_GT(elsewhere, 50);   // the other two shadows
    EXPECT_GT(countIn(img, rgbOf(Blue), QRect(200, 0, 700, 600)), 100);   // the 3D loop
}

// Both panels are drawn in print mode on a white page the caller already filled; every check is on
// colour, so the print colours are given values the screen colours never take.
TEST(VcgDrawing, PrintDrawsInThePrintColoursOnTheCallersPage)
{
    useScreenColors();
    POBgColor = 0x00FFFF;   // yellow: must not appear
    // Dark blue, dark green, mid grey and black: the print versions of the draw, reference, scale
    // and text colours.
    PODrawColor = 0x800000;
    PORefColor = 0x008000;
    POScaleColor = 0x808080;
    POTextColor = 0;
    const auto model = parsed(fromSpec(kind7(0, 0)));
    const VcgBeat beat = computeVcg(model->slotRecordings[1], model->slotBlob(1));
    VcgScene scene{model.get(), &beat, 1.0, 1, false, VcgView::fromDegrees(300, 15)};
    // 1105 px is the 205-px scalar panel followed by a 900-px 3D panel.
    QImage img(1105, 600, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawVcgScalarLeads(p, scene, 205, true, 20, 0, 0, 600);
    drawVcg3dPanel(p, scene, 1105, true, 20, 205, 0, 600);
    p.end();
    EXPECT_EQ(countIn(img, rgbOf(0x00FFFF), img.rect()), 0);
    // The screen draw colour must not leak into a printed drawing.
    EXPECT_EQ(countIn(img, rgbOf(Blue), img.rect()), 0);
    EXPECT_GT(countIn(img, rgbOf(0x800000), QRect(0, 0, 205, 600)), 100);
    EXPECT_GT(countIn(img, rgbOf(0x800000), QRect(205, 0, 900, 600)), 300);
    EXPECT_GT(countIn(img, rgbOf(0x008000), QRect(205, 0, 900, 600)), 100);
    // More than half of the page is still the caller's white, so printing adds no fill of its own.
    EXPECT_GT(countIn(img, qRgb(255, 255, 255), img.rect()), img.width() * img.height() / 2);
}

// On paper the loops' pen is LineWidth x 0.2 mm of the page it is drawn on:
// the same drawing on a page of 5 pixels per 0.2 mm carries well over twice
// the ink of one at a pixel per 0.2 mm (the loops overlap their shadows).
TEST(VcgDrawing, PrintedLoopsAreOfTheirWidthInMillimetres)
{
    useScreenColors();
    PODrawColor = 0x800000;
    PORefColor = 0x008000;
    const auto model = parsed(fromSpec(kind7(0, 0)));
    const VcgBeat beat = computeVcg(model->slotRecordings[1], model->slotBlob(1));
    const VcgScene scene{model.get(), &beat, 1.0, 1, false, VcgView::fromDegrees(300, 15)};
    // Only the image's resolution changes between the two calls: 127 dpi is 5000 dots per metre,
    // one pixel per 0.2 mm, and 635 dpi is 25000, five pixels per 0.2 mm.
    const auto ink = [&](int dpi) {
        QImage img(900, 600, QImage::Format_RGB32);
        img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        img.fill(Qt::white);
        QPainter p(&img);
        drawVcg3dPanel(p, scene, 900, true, 20, 0, 0, 600);
        p.end();
        return countIn(img, rgbOf(0x800000), img.rect());
    };
    const int thin = ink(127), thick = ink(635);
    ASSERT_GT(thin, 100);
    // The bound is twice, not five times, the thin count because thick loops overlap their shadows
    // and each other.
    EXPECT_GT(thick, 2 * thin);
}

// Each case has one nonzero sample at index 200, so that sample is the longest vector; (30, 40)
// has length 50 and an angle of atan2(40, 30), about 53.13°, shown as 53°.
TEST(VcgDrawing, LongestVectorLabel)
{
    struct Case { int h, v; const char *angle, *length; };
    // A length of 50 is shown as 500µV in every case; the zero vector shows as 0° and 0µV, and
    // (-50, 0) as 180°, not -180°.
    const Case cases[] = {{0, 50, "90°", "500µV"}, {0, -50, "-90°", "500µV"}, {50, 0, "0°", "500µV"},
                          {-50, 0, "180°", "500µV"}, {30, 40, "53°", "500µV"}, {0, 0, "0°", "0µV"}};
    for (const Case &c : cases) {
        std::array<std::int32_t, BeatSamples> h{}, v{};
        h[200] = c.h;
        v[200] = c.v;
        const VcgPlaneStats s = vcgPlaneRange(h, v);
        EXPECT_EQ(vcgAngleText(s), QString::fromUtf8(c.angle)) << c.h << "," << c.v;
        EXPECT_EQ(vcgLengthText(s), QString::fromUtf8(c.length)) << c.h << "," << c.v;
    }
}

namespace {

// Host callbacks the viewer may make are all no-ops here; moving the selection always reports that
// nothing moved.
struct NoHost : ViewerHost
{
    void refreshRecordingList() override {}
    void openSelectedInViewer() override {}
    bool moveRecordingSelection(int) override { return false; }
    void setViewedEcgCode(qint32) override {}
};

// Opens stored kind-7 recordings in real viewer windows on the fixture's database, with the
// run-wide VCG angles cleared around each test.
class VcgPage : public ViewerDb
{
protected:
    void SetUp() override
    {
        useScreenColors();
        resetTextTables();
        // vcgRunAngles() is shared by every viewer in the run (a second window picks it up), so it
        // is cleared in SetUp and TearDown to keep one test's rotation out of the next.
        vcgRunAngles() = {};
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        ViewerDb::SetUp();
        owner = std::make_unique<QWidget>();
        info.code = patient;
        info.name = QStringLiteral("Teszt Páciens");
    }
    void TearDown() override
    {
        // The owner widget is destroyed before the database fixture tears down.
        owner.reset();
        vcgRunAngles() = {};
        ViewerDb::TearDown();
    }
    // The code doubles as the day of the month of the stored ECG's time, so only codes 1 to 31
    // give a valid date.
    ViewerWindow *open(qint32 code, int qOnset, int qt)
    {
        insertEcg(code, QDateTime(QDate(2011, 1, code), QTime(9, 0)), 7, fromSpec(kind7(qOnset, qt)));
        ViewerWindow *f = ViewerWindow::openStored(owner.get(), &host, *dm, info, {code});
        // openStored may return null; tests ASSERT on the result. The fixed 1000 x 640 size fixes
        // the page widths checked later (205 px for the scalar view, over 500 px for the 3D view).
        if (f)
            f->resize(1000, 640);
        return f;
    }
    std::unique_ptr<QWidget> owner;
    NoHost host;
    ViewerPatient info;
};

} // namespace

TEST_F(VcgPage, ControlsAnglesKeysAndRecomputation)
{
    ViewerWindow *f = open(1, 100, 400);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->pageVisible(ViewerPage::ThreeD));
    // The rotation controls stay hidden until the 3D page is the current page.
    EXPECT_FALSE(f->rotateXSlider->isVisibleTo(f));
    f->setCurrentPage(ViewerPage::ThreeD);
    for (QWidget *w : {static_cast<QWidget *>(f->rotateXSlider), static_cast<QWidget *>(f->resetRotationButton),
                       static_cast<QWidget *>(f->qonButton), static_cast<QWidget *>(f->slowDrawingButton)})
        EXPECT_TRUE(w->isVisibleTo(f)) << w->objectName().toStdString();
    EXPECT_EQ(f->vcg().qOnset, 100);
    EXPECT_EQ(f->vcg().qt, 400);
    EXPECT_EQ(f->focusWidget(), f->rotateYSlider);
    EXPECT_EQ(f->vcgPlanesView->width(), 205);
    EXPECT_EQ(f->vcgScalarImage().size(), f->vcgPlanesView->size());
    EXPECT_EQ(f->vcg3dImage().size(), f->vcg3dView->size());
    EXPECT_GT(f->vcg3dView->width(), 500);

    // A deep copy, since the window replaces its image on every redraw.
    const QImage before = f->vcg3dImage().copy();
    f->rotateYSlider->setValue(100);
    f->rotateXSlider->setValue(50);
    // Each slider writes straight into the run-wide angles.
    EXPECT_EQ(vcgRunAngles().aboutY, 100);
    EXPECT_EQ(vcgRunAngles().tilt, 50);
    EXPECT_NE(f->vcg3dImage(), before);
    // A second viewer shows the run's angles.
    ViewerWindow *g = open(2, 0, 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->rotateYSlider->value(), 100);
    EXPECT_EQ(g->rotateXSlider->value(), 50);
    g->close();
    // Resetting restores 300° and 15°, and the drawing then equals the first one, so the image
    // depends on the angles only, not on the rotations made in between.
    f->resetRotationButton->click();
    EXPECT_EQ(vcgRunAngles().aboutY, 300);
    EXPECT_EQ(vcgRunAngles().tilt, 15);
    EXPECT_EQ(f->rotateYSlider->value(), 300);
    EXPECT_EQ(f->rotateXSlider->value(), 15);
    EXPECT_EQ(f->vcg3dImage(), before);

    // An arrow key on one slider moves focus to the other one; Up on the Y slider leaves its value
    // at 300.
    QTest::keyClick(f->rotateXSlider, Qt::Key_Left);
    EXPECT_EQ(f->focusWidget(), f->rotateYSlider);
    QTest::keyClick(f->rotateYSlider, Qt::Key_Up);
    EXPECT_EQ(f->focusWidget(), f->rotateXSlider);
    EXPECT_EQ(f->rotateYSlider->value(), 300);

    // "Total/Qon-QT" is kept and redraws.
    const bool qon = f->qonOnly;
    f->qonButton->click();
    EXPECT_EQ(f->qonOnly, !qon);
    EXPECT_NE(f->vcg3dImage(), before);

    // A test-file load shows on the next entry of the page.
    recgen::RecordingSpec other = kind7(120, 300);
    for (auto &lead : other.beats)
        for (auto &s : lead)
            s = std::int16_t(s / 2);
    const QString path = testenv::freshDir(QStringLiteral("files")) + QStringLiteral("/other.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fromSpec(other));
    file.close();
    // The sample must be nonzero, or halving would leave it unchanged and prove nothing.
    const double x200 = f->vcg().x[200];
    ASSERT_NE(x200, 0.0);
    // The file is loaded while another page is current, so the new Q onset, QT and vector only
    // appear once the 3D page is entered again.
    f->setCurrentPage(ViewerPage::Report);
    ASSERT_TRUE(f->loadTestFile(path));
    f->setCurrentPage(ViewerPage::ThreeD);
    EXPECT_EQ(f->vcg().qOnset, 120);
    EXPECT_EQ(f->vcg().qt, 300);
    EXPECT_NEAR(f->vcg().x[200], x200 / 2, 1.0);
    f->close();
}

// Zoom and paper speed redraw the scalar curves while the page is shown, as
// the drawing of that gain and speed has them.
TEST_F(VcgPage, ZoomAndPaperSpeedRedrawThePageAtOnce)
{
    ViewerWindow *f = open(1, 100, 400);
    ASSERT_TRUE(f);
    f->setCurrentPage(ViewerPage::ThreeD);
    // Repeats the page's own scalar drawing (background fill, window font, the current beat, Qon
    // mode and run angles) for a given gain and speed, so the window's image can be compared pixel
    // for pixel.
    const auto expected = [&](double gain, int speed) {
        QImage img(f->vcgPlanesView->size(), QImage::Format_RGB32);
        img.fill(qColorFromWin(BgColor));
        QPainter p(&img);
        p.setFont(f->font());
        VcgScene scene;
        scene.model = &f->model();
        scene.beat = &f->vcg();
        scene.gain = gain;
        scene.paperSpeed = speed;
        scene.qonOnly = f->qonOnly;
        scene.view = VcgView::fromDegrees(vcgRunAngles().aboutY, vcgRunAngles().tilt);
        drawVcgScalarLeads(p, scene, img.width(), false, 20, 0, 0, img.height());
        p.end();
        return img;
    };
    const int speed = f->paperSpeed;
    ASSERT_EQ(f->vcgScalarImage(), expected(1.0, speed));
    f->zoomButton->click();
    // One click on zoom doubles the gain from 1.0 to 2.0.
    EXPECT_EQ(f->vcgScalarImage(), expected(2.0, speed));
    f->paperSpeedButton->click();
    // The paper-speed button switches between speed 1 and speed 2.
    EXPECT_EQ(f->vcgScalarImage(), expected(2.0, speed == 1 ? 2 : 1));
    f->close();
}

TEST_F(VcgPage, SlowDrawingStepsTimerAndClose)
{
    ViewerWindow *f = open(1, 100, 400);
    ASSERT_TRUE(f);
    f->setCurrentPage(ViewerPage::ThreeD);
    // Slow drawing is tested in Qon-QT mode, where a Q onset of 100 and a QT of 400 give the 3D
    // loop range 100..320.
    if (!f->qonOnly)
        f->qonButton->click();
    ASSERT_EQ(vcg3dLoopRange(true, f->vcg().qOnset, f->vcg().qt), (VcgRange{100, 320}));
    const QImage whole = f->vcg3dImage().copy();

    f->slowDrawingButton->click();
    EXPECT_TRUE(f->slowDrawingButton->isChecked());
    EXPECT_FALSE(f->slowDrawingButton->isEnabled());
    EXPECT_FALSE(f->printButton->isEnabled());
    EXPECT_TRUE(f->slowDrawingTimer->isActive());
    EXPECT_EQ(f->slowDrawingTimer->interval(), 20);
    // Right of x 250 no draw-colour pixel is there yet: the cube is drawn first, the loop sample
    // by sample.
    EXPECT_EQ(countIn(f->vcg3dImage(), rgbOf(Blue), QRect(250, 0, 2000, 2000)), 0);   // no 3D loop yet
    // Turning the view meanwhile draws the cube again, not the loop.
    f->rotateYSlider->setValue(305);
    f->rotateYSlider->setValue(300);
    // 219 manual steps leave the run going; the 220th ends it, matching the 220 samples from 100
    // to 320.
    for (int i = 1; i < 220; ++i)
        f->slowDrawingStep();
    EXPECT_TRUE(f->slowDrawingButton->isChecked());
    EXPECT_FALSE(f->printButton->isEnabled());
    f->slowDrawingStep();
    EXPECT_FALSE(f->slowDrawingButton->isChecked());
    EXPECT_TRUE(f->slowDrawingButton->isEnabled());
    EXPECT_TRUE(f->printButton->isEnabled());
    EXPECT_FALSE(f->slowDrawingTimer->isActive());
    EXPECT_EQ(f->vcg3dImage(), whole);
    f->close();

    // The real timer over a short range ends by itself.
    ViewerWindow *g = open(2, 100, 20);   // 3D loop 100..130
    ASSERT_TRUE(g);
    g->setCurrentPage(ViewerPage::ThreeD);
    const QImage shortLoop = g->vcg3dImage().copy();
    g->slowDrawingButton->click();
    // Spins the event loop up to 5 s so the 20 ms timer really fires; the 30 samples of this range
    // take well under that.
    QTRY_VERIFY_WITH_TIMEOUT(!g->slowDrawingButton->isChecked(), 5000);
    EXPECT_EQ(g->vcg3dImage(), shortLoop);
    EXPECT_TRUE(g->printButton->isEnabled());

    // Closing mid-run stops the timer; nothing draws into a freed window.
    g->slowDrawingButton->click();
    // QPointer turns null when its object is deleted, so these show whether the timer and window
    // were freed.
    QPointer<QTimer> timer = g->slowDrawingTimer;
    QPointer<ViewerWindow> gone = g;
    ASSERT_TRUE(timer->isActive());
    ASSERT_TRUE(g->close());
    // The timer may either be deleted with the window or merely stopped; both pass.
    EXPECT_TRUE(timer.isNull() || !timer->isActive());
    // Flushes deferred deletes so the closed window is actually destroyed before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // Lets any timer event still queued arrive after the window is gone.
    QTest::qWait(100);
}

namespace {

// Runs an external program and returns its standard output; a program that cannot start or runs
// over 60 s gives an empty string, so the checks that use it fail instead of hanging.
QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

} // namespace

TEST_F(VcgPage, PrintoutLandscapeWithTheHeaderBesideTheDrawings)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString pdf = out.filePath(QStringLiteral("vcg.pdf"));
    QPrinter *last = nullptr;
    // The print button asks this hook for its printer: a 600 dpi A4 portrait PDF with 5 mm
    // margins, so a landscape page in the output shows the print turned the page itself.
    PrinterProvider::testPrinter = [&](int) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setResolution(600);
        p->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                     QPageLayout::Millimeter));
        p->setOutputFileName(pdf);
        last = p.get();
        return p;
    };
    POBgColor = 0x00FFFF;   // yellow: a printout draws no background
    ViewerWindow *f = open(1, 100, 400);
    ASSERT_TRUE(f);
    f->setCurrentPage(ViewerPage::ThreeD);
    ASSERT_TRUE(f->printButton->isEnabled());
    f->printButton->click();
    // Cleared at once so no later test prints through this lambda and its dangling captures.
    PrinterProvider::testPrinter = nullptr;
    EXPECT_NE(last, nullptr);
    EXPECT_TRUE(f->slowDrawingButton->isEnabled());

    const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu: Teszt Páciens\n"))));
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // Width greater than height means the PDF page came out landscape.
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());
    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    for (const char *needle : {"Név:", "Teszt Páciens", "EKGdátum:", "Frontal", "Horizontal", "Sagittal", "aVL", "cZ"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(needle))) << needle << "\n" << text.toStdString();

    // White outside what is drawn: no yellow anywhere, white for most of the page.
    tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                                      QStringLiteral("-singlefile"), pdf, out.filePath(QStringLiteral("page"))});
    const QImage page(out.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    int white = 0, yellow = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            white += c == qRgb(255, 255, 255);
            // The yellow test is a range, not an exact value, so anti-aliased edges of a yellow
            // fill would still be caught.
            yellow += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80;
        }
    EXPECT_EQ(yellow, 0);
    EXPECT_GT(white, page.width() * page.height() / 2);
    f->close();
}

namespace {

// The 3D page of a kind-7 recording at the default view on `printer`.
void printKind7VcgPage(QPrinter &printer)
{
    const auto model = parsed(fromSpec(kind7(0, 0)));
    const VcgBeat beat = computeVcg(model->slotRecordings[1], model->slotBlob(1));
    ViewerReportSource src;
    src.model = model.get();
    src.name = QStringLiteral("Teszt Páciens");
    printVcgPageTo(printer, src, VcgScene{model.get(), &beat, 1.0, 1, false, VcgView::fromDegrees(300, 15)});
}

} // namespace

// The printer handed in is left in portrait after the landscape page, and its document name
// carries the title prefix and the patient's name.
TEST(VcgPrint, ThePrinterIsBackInPortraitAfterwards)
{
    resetSettingsGlobals();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    printer.setOutputFileName(out.filePath(QStringLiteral("p.pdf")));
    printKind7VcgPage(printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(printer.docName(), QStringLiteral("Vistu: Teszt Páciens"));
}

// The printed page's squares are what its height allows: the speed and gain
// texts above the scalar curves state the scale those squares have on paper
// (a square's width is 0.88 s of the beat at 50 mm/s, its height 1 mV at 10 mm/mV).
TEST(VcgPrint, TheScalarCurvesStateTheScaleTheyHaveOnPaper)
{
    resetSettingsGlobals();
    // Green marks the grid only; solid lines let a single pixel column of the grid be found as one
    // line longer than half the page.
    POScaleColor = 0x00C000;   // green
    ScaleDotted = false;
    Ln5mm = false;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString pdf = out.filePath(QStringLiteral("scale.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                      QPageLayout::Millimeter));
    printer.setOutputFileName(pdf);
    printKind7VcgPage(printer);

    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Takes the first number before mm/sec and before mm/mV in the extracted text.
    const QRegularExpressionMatch speed = QRegularExpression(QStringLiteral("([\\d.]+)mm/sec")).match(text);
    const QRegularExpressionMatch gain = QRegularExpression(QStringLiteral("([\\d.]+)mm/mV")).match(text);
    ASSERT_TRUE(speed.hasMatch() && gain.hasMatch()) << text.toStdString();

    // At 254 dpi a pixel is 0.1 mm: the scalar panel's horizontal grid lines
    // (the leftmost drawing, 20 squares high) measured first to last.
    tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-aa"),
                                      QStringLiteral("no"), QStringLiteral("-aaVector"), QStringLiteral("no"),
                                      QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                      out.filePath(QStringLiteral("page"))});
    const QImage page(out.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    int columnLeft = -1;
    // Scans the left third of the page for the first column that is green over more than half its
    // height.
    for (int x = 0; x < page.width() / 3 && columnLeft < 0; ++x) {
        int green = 0;
        for (int y = 0; y < page.height(); ++y) {
            const QRgb c = page.pixel(x, y);
            green += qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100;
        }
        if (green > page.height() / 2)
            columnLeft = x;   // the grid's first vertical line
    }
    ASSERT_GE(columnLeft, 0) << "no scalar grid";
    // The grid's first vertical line spans its 20 squares: its first and last green pixel.
    int top = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        int green = 0;
        // Three columns around the found one allow for a line that lands a pixel to either side
        // lower down.
        for (int x = columnLeft - 1; x <= columnLeft + 1; ++x) {
            const QRgb c = page.pixel(x, y);
            green += qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100;
        }
        if (green > 0) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    // Over 1000 px at 0.1 mm per pixel means the line is over 100 mm long.
    ASSERT_GT(bottom - top, 1000) << "20 squares";
    // Pixels to millimetres per square: a span of 2000 px is 200 mm, so a square is 10 mm.
    const double squareMm = (bottom - top) / 20.0 / 10.0;
    // A square is 1 cm at the stated 50 mm/s and 10 mm/mV.
    EXPECT_NEAR(speed.captured(1).toDouble(), 50 * squareMm / 10, 0.15) << speed.captured(0).toStdString();
    EXPECT_NEAR(gain.captured(1).toDouble(), 10 * squareMm / 10, 0.05) << gain.captured(0).toStdString();
}
