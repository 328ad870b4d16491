/*
 * Paints one beat's three-dimensional loop for the screen or for paper. drawVcgScalarLeads draws a
 * page of nine scalar curves on the report's grid. drawVcg3dPanel draws three plane panels stacked
 * down the left, then a projected cube whose back faces carry the loop's shadows. Given a
 * VcgAnimation, the cube stores its projection and sample range there instead of drawing the loop,
 * and each drawVcgAnimationStep call then adds one segment. The Print flag picks the printer or
 * screen colours and scales pens to the device's resolution.
 */
#include "viewer/ui/vcgpainter.h"

#include "core/arialfont.h"
#include "core/settingsglobals.h"
#include "core/ui/wincolor_qt.h"
#include "viewer/reportgeometry.h"
#include "viewer/ui/polyline.h"
#include "viewer/ui/reportpainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace sirmon {

namespace {

// Used for the longest vector, its figures and the cube's axis names.
const QColor Red(0xFF, 0x00, 0x00);

ReportColors colorsOf(bool print) { return print ? ReportColors::printer() : ReportColors::screen(); }

// On paper each step of LineWidth is 0.2 mm (1/127 inch), as the report's traces.
int penWidth(const QPainter &p, bool print)
{
    // On screen every pen here is one pixel wide.
    if (!print)
        return 1;
    // A painter without a device is taken as 96 dpi.
    const int dpi = p.device() ? p.device()->logicalDpiY() : 96;
    // A LineWidth below 1 counts as 1. For example, LineWidth 2 at 600 dpi gives lround(9.45) = 9
    // pixels.
    return std::max(1, static_cast<int>(std::lround(std::max(1, LineWidth) * dpi / 127.0)));
}

// A cosmetic pen keeps its width in device pixels under any transform. No brush is set, so
// polylines and polygons stay unfilled.
void setPen(QPainter &p, const QColor &c, int width)
{
    QPen pen(c, width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

QPoint rounded(double x, double y) { return {roundHalfEven(x), roundHalfEven(y)}; }

// `top` is the text's top edge: the baseline lies one ascent below it.
void textAt(QPainter &p, int x, int top, const QString &s, const QColor &c)
{
    p.setPen(c);
    p.drawText(x, top + QFontMetrics(p.font()).ascent(), s);
}

struct PlaneAxes { const char *title, *hLabel, *vLabel; };
// The plane's title, then its horizontal and vertical axis names. An enum value outside the three
// planes gets empty texts.
PlaneAxes axesOf(VcgPlane plane)
{
    switch (plane) {
    case VcgPlane::Frontal: return {"Frontal", "+X", "+Y"};
    case VcgPlane::Horizontal: return {"Horizontal", "+X", "+Z"};
    case VcgPlane::Sagittal: return {"Sagittal", "+Z", "+Y"};
    }
    return {"", "", ""};
}

// The plane's horizontal axis matches axesOf: zi for sagittal, xi for the other two.
const std::array<std::int32_t, BeatSamples> &planeH(const VcgBeat &b, VcgPlane plane)
{
    return plane == VcgPlane::Sagittal ? b.zi : b.xi;
}

// The vertical axis is zi for horizontal and yi for the other two.
const std::array<std::int32_t, BeatSamples> &planeV(const VcgBeat &b, VcgPlane plane)
{
    return plane == VcgPlane::Horizontal ? b.zi : b.yi;
}

// Where a point of the beat's space lands in the cube's square.
struct CubeProjection
{
    // Both screen coordinates come from vcgScreenX/Y for this view. They are multiplied by
    // `scale`, offset to the cube's centre and rounded.
    VcgView view;
    double scale, cx, cy;
    QPoint operator()(double x, double y, double z) const
    {
        return rounded(cx + vcgScreenX(view, x, y, z) * scale, cy + vcgScreenY(view, x, y, z) * scale);
    }
};

// `from` and `to` are 1-based sample numbers. The segment is drawn one pixel wider than the
// shadows. Each shadow replaces one coordinate with a back face's constant (x = -G, y = +G, z =
// +G), the same faces drawCubes draws.
void drawSegment(QPainter &p, const VcgBeat &b, const CubeProjection &at, double G, int from, int to, bool print)
{
    const auto i = std::size_t(from - 1), j = std::size_t(to - 1);
    const ReportColors c = colorsOf(print);
    const int w = penWidth(p, print);
    setPen(p, qColorFromWin(c.draw), w + 1);
    p.drawLine(at(b.x[i], b.y[i], b.z[i]), at(b.x[j], b.y[j], b.z[j]));
    setPen(p, qColorFromWin(c.ref), w);
    p.drawLine(at(-G, b.y[i], b.z[i]), at(-G, b.y[j], b.z[j]));
    p.drawLine(at(b.x[i], G, b.z[i]), at(b.x[j], G, b.z[j]));
    p.drawLine(at(b.x[i], b.y[i], G), at(b.x[j], b.y[j], G));
}

// A face's name written along one of its projected edges, upright.
void edgeLabel(QPainter &p, const QString &text, QPoint a, QPoint b, QPointF faceCentre, const QColor &color)
{
    // The edge's angle is folded into (-90, 90] so the text is never upside down. For example, an
    // edge from (10,0) to (0,0) gives 180, which becomes 0.
    double angle = std::atan2(double(b.y() - a.y()), double(b.x() - a.x())) * 180.0 / std::numbers::pi;
    if (angle > 90)
        angle -= 180;
    else if (angle <= -90)
        angle += 180;
    const QPointF mid = (QPointF(a) + QPointF(b)) / 2.0;
    // Moving 12% of the way from the edge's midpoint toward the face centre puts the label just
    // inside the face.
    const QPointF at = mid + (faceCentre - mid) * 0.12;
    const QFontMetrics fm(p.font());
    p.save();
    p.translate(at);
    p.rotate(angle);
    p.setPen(color);
    // After rotation, the text is centred on the shifted point both across and up and down.
    p.drawText(QPointF(-fm.horizontalAdvance(text) / 2.0, (fm.ascent() - fm.descent()) / 2.0), text);
    p.restore();
}

} // namespace

// The grid starts one unit right of x0 and is 20 units high. For example, Width 800, x0 0 and u 30
// give (800-31)/30 = 25 columns, so 750 pixels. A unit of 0 or less gives no columns.
VcgScalarLayout vcgScalarLayoutOf(int Width, int Height, int x0, int y0)
{
    VcgScalarLayout l;
    l.u = vcgUnit(Height);
    const int top = y0 + vcgTopMargin(Height);
    // The grid reaches as far right as whole squares fit in the picture.
    const int columns = l.u > 0 ? std::max(0, (Width - x0 - l.u - 1) / l.u) : 0;
    l.grid = QRect(x0 + l.u, top, columns * l.u, 20 * l.u);
    for (std::size_t k = 0; k < l.baselines.size(); ++k)
        l.baselines[k] = top + 2 * l.u * int(k + 1);
    return l;
}

QRect vcgPlanePanel(VcgPlane plane, int Height, int x0, int y0)
{
    // The panels are squares of a third of the height, and the plane's enum value picks the row.
    // For example, Height 600 gives 200-pixel panels, and value 2 starts at y0 + 400.
    const int side = Height / 3;
    return QRect(x0, y0 + static_cast<int>(plane) * side, side, side);
}

QRect vcgPlaneBox(const QRect &panel, int u)
{
    // The margin is (6 + u) / 2 on each side, so u = 30 leaves 18 pixels.
    const int m = (6 + u) / 2;
    return panel.adjusted(m, m, -m, -m);
}

VcgPlaneStats vcgPlaneStatsOf(const VcgBeat &beat, VcgPlane plane)
{
    return vcgPlaneRange(planeH(beat, plane), planeV(beat, plane));
}

QString vcgAngleText(const VcgPlaneStats &s)
{
    // The angle is rounded to whole degrees.
    return QString::number(roundHalfEven(s.angleDeg)) + QStringLiteral("°");
}

QString vcgLengthText(const VcgPlaneStats &s)
{
    // The length is scaled by 10 before rounding, so 12.34 reads "123µV".
    return QString::number(roundHalfEven(s.length * 10.0)) + QStringLiteral("µV");
}

void drawVcgScalarLeads(QPainter &p, const VcgScene &scene, int Width, bool Print, int Rows, int x0, int y0,
                        int Height)
{
    const ReportColors colors = colorsOf(Print);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!Print)
        p.fillRect(QRect(x0, y0, Width - x0, Height), qColorFromWin(colors.bg));
    const VcgScalarLayout l = vcgScalarLayoutOf(Width, Height, x0, y0);
    const int u = l.u;
    const QFontMetrics fm(p.font());
    // A page's grid fills nearly all its height: there the texts stand above it.
    const int textTop = Print ? y0 - 2 * fm.height() - 3 : y0 + 3;
    QString speed = paperSpeedLabel(scene.paperSpeed), gain = gainLabelText(10 * scene.gain);
    // For example, u = 36 and paperPixelsPerCm = 40 give 0.9 cm a square, so 25 mm/s reads
    // "22.5mm/sec" and gain 1 reads "9.0mm/mV".
    if (scene.paperPixelsPerCm > 0 && u > 0) {
        // A square of u pixels is this many centimetres on paper.
        const double cm = u / scene.paperPixelsPerCm;
        const auto mm = [](double v) { return QString::number(v, 'f', 1); };
        speed = mm((scene.paperSpeed == 2 ? 25 : 50) * cm) + QStringLiteral("mm/sec");
        gain = mm(10 * scene.gain * cm) + QStringLiteral("mm/mV");
    }
    textAt(p, x0 + 3, textTop, speed, qColorFromWin(colors.text));
    textAt(p, x0 + 3, textTop + fm.height(), gain, qColorFromWin(colors.text));
    // The scale texts are drawn even when nothing else can be.
    if (u <= 0 || !scene.model || !scene.beat)
        return;

    // The ReportPainter gets a default view holding only gain and paper speed, plus a local output
    // that is thrown away. It is used only for the report's grid, pulse and beat traces.
    ReportView view;
    view.gain = scene.gain;
    view.paperSpeed = scene.paperSpeed;
    ReportOutput out;
    ReportPainter rp(*scene.model, view, out);
    rp.beginBeatPanel(p, u, l.grid.top(), Rows, Print);
    rp.drawGrid(p, l.grid.left(), l.grid.top(), l.grid.width() / u, Rows);
    // The pulse stands on the grid's bottom edge, one unit left of the grid.
    rp.drawCalibrationPulse(p, l.grid.top() + Rows * u, scene.gain, l.grid.left() - u);

    const auto &beats = scene.model->slotRecordings[1].beats;
    std::array<std::int32_t, BeatSamples> minusAvr{};
    // The minus aVR curve is aVR's samples negated.
    for (int i = 0; i < BeatSamples; ++i)
        minusAvr[std::size_t(i)] = -beats[BeataVR][std::size_t(i)];
    const std::pair<const char *, const std::array<std::int32_t, BeatSamples> *> curves[9] = {
        {"aVL", &beats[BeataVL]}, {"I", &beats[BeatI]},   {"-aVR", &minusAvr},
        {"II", &beats[BeatII]},   {"aVF", &beats[BeataVF]}, {"III", &beats[BeatIII]},
        {"cX", &scene.beat->xi},  {"cY", &scene.beat->yi}, {"cZ", &scene.beat->zi}};
    // Called again so the traces start with the drawing-colour pen, whatever the grid and pulse
    // left set.
    rp.beginBeatPanel(p, u, l.grid.top(), Rows, Print);
    for (int k = 0; k < 9; ++k)
        rp.drawBeatTrace(p, l.grid.left(), false, QString::fromLatin1(curves[k].first), *curves[k].second, 1,
                         2 * u * (k + 1));
    // The caller gets a 1-pixel pen in the trace colour.
    p.setPen(QPen(p.pen().color(), 1));
}

void drawVcgPlane(QPainter &p, const VcgScene &scene, VcgPlane plane, const QRect &panel, int u, bool Print)
{
    if (!scene.beat || panel.width() <= 0)
        return;
    const ReportColors colors = colorsOf(Print);
    const VcgBeat &b = *scene.beat;
    const PlaneAxes names = axesOf(plane);
    const VcgPlaneStats s = vcgPlaneStatsOf(b, plane);
    const QRect box = vcgPlaneBox(panel, u);
    p.save();
    // The clip adds to any clip the caller set, and restore() at the end removes it.
    p.setClipRect(panel, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);

    const double hRange = double(s.hMax) - s.hMin, vRange = double(s.vMax) - s.vMin;
    // An axis without extent does not limit the scale; a flat loop gets 0.
    double scale = 0;
    // The scale fits the loop's extent into the box and keeps both axes equal. For example, ranges
    // 200 x 100 in a 160-pixel box give min(0.8, 1.6) = 0.8.
    if (hRange > 0 && vRange > 0)
        scale = std::min(box.width() / hRange, box.height() / vRange);
    else if (hRange > 0)
        scale = box.width() / hRange;
    else if (vRange > 0)
        scale = box.height() / vRange;
    // The middle of each range lands on the box centre. `origin` is where the value 0 falls, and
    // the axes cross there, possibly off-centre.
    const double ox = box.left() + box.width() / 2.0 - (double(s.hMin) + s.hMax) / 2.0 * scale;
    const double oy = box.top() + box.height() / 2.0 - (double(s.vMin) + s.vMax) / 2.0 * scale;
    const QPoint origin = rounded(ox, oy);

    const QFontMetrics fm(p.font());
    const QColor text = qColorFromWin(colors.text);
    setPen(p, qColorFromWin(colors.scale), 1);
    p.drawLine(box.left(), origin.y(), box.right(), origin.y());
    p.drawLine(origin.x(), box.top(), origin.x(), box.bottom());
    const QString title = QString::fromLatin1(names.title);
    textAt(p, panel.right() - fm.horizontalAdvance(QLatin1Char('w')) - fm.horizontalAdvance(title),
           panel.top() + fm.height() / 3, title, text);
    const QString hl = QString::fromLatin1(names.hLabel), vl = QString::fromLatin1(names.vLabel);
    // The axis names are clamped so they stay inside the panel wherever the origin falls.
    textAt(p, box.right() - fm.horizontalAdvance(hl), std::clamp(origin.y() - fm.height(), panel.top(), panel.bottom() - fm.height()),
           hl, text);
    // Left of the axis: the longest vector's figures take the lower right.
    textAt(p, std::clamp(origin.x() - 3 - fm.horizontalAdvance(vl), panel.left(), panel.right() - fm.horizontalAdvance(vl)),
           std::min(box.bottom() - fm.height() + 1, panel.bottom() - fm.height()), vl, text);

    const auto &h = planeH(b, plane);
    const auto &v = planeV(b, plane);
    auto point = [&](double hv, double vv) { return rounded(ox + hv * scale, oy + vv * scale); };
    const VcgRange r = vcgPlaneLoopRange(scene.qonOnly, b.qOnset, b.qt);
    QPolygon loop;
    // The polyline starts at the first sample, then runs samples r.first to r.last, which are
    // 1-based.
    loop << point(h[0], v[0]);
    for (int i = r.first; i <= r.last; ++i)
        loop << point(h[std::size_t(i - 1)], v[std::size_t(i - 1)]);
    setPen(p, qColorFromWin(colors.draw), penWidth(p, Print));
    drawPolylineWithEnd(p, loop);

    setPen(p, Red, penWidth(p, Print));
    p.drawLine(origin, point(s.longestH, s.longestV));
    QFont big = p.font();
    big.setBold(true);
    // Fonts sized in pixels have no point size, so their pixel size is scaled instead.
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.5);
    else
        big.setPixelSize(roundHalfEven(big.pixelSize() * 1.5));
    p.setFont(big);
    const QFontMetrics bm(big);
    const QString angle = vcgAngleText(s), length = vcgLengthText(s);
    // The length sits on the bottom line with the angle above it, both right-aligned to the box
    // and kept inside the panel.
    const int bottom = std::min(box.bottom() + 1, panel.bottom() + 1);
    textAt(p, box.right() + 1 - bm.horizontalAdvance(length), bottom - bm.height(), length, Red);
    textAt(p, box.right() + 1 - bm.horizontalAdvance(angle), bottom - 2 * bm.height(), angle, Red);
    p.restore();
}

void drawVcgCube(QPainter &p, const VcgScene &scene, int Width, int Height, int x0, int y0, bool Print,
                 VcgAnimation *startAnimation)
{
    if (!scene.beat)
        return;
    const ReportColors colors = colorsOf(Print);
    const VcgBeat &b = *scene.beat;
    VcgCubeBox box = vcgCubeLayout(Width, Height, x0);
    // vcgCubeLayout places the box from x0 only, so y0 is added here.
    box.top += y0;
    // A side of 6 pixels or less leaves no room after the 6-pixel margin.
    if (box.side <= 6)
        return;
    const double G = vcgCubeHalf(b);
    // For example, side 406 and G 100 give a scale of 400 / 400 = 1.0.
    const CubeProjection at{scene.view, (box.side - 6) / (4.0 * G), box.centreX(), box.centreY()};

    // The back faces x = -G, z = +G and y = +G, each with its two middle lines.
    setPen(p, qColorFromWin(colors.scale), 1);
    // `corner` maps a face's two coordinates to the screen. The five corners close the square, and
    // the two lines cross at the face centre.
    auto face = [&](auto corner) {
        QPolygon square;
        for (auto [s, t] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}})
            square << corner(s * G, t * G);
        p.drawPolyline(square);
        p.drawLine(corner(-G, 0), corner(G, 0));
        p.drawLine(corner(0, -G), corner(0, G));
    };
    auto sagittal = [&](double s, double t) { return at(-G, s, t); };
    auto frontal = [&](double s, double t) { return at(s, t, G); };
    auto horizontal = [&](double s, double t) { return at(s, G, t); };
    face(sagittal);
    face(frontal);
    face(horizontal);
    const QColor text = qColorFromWin(colors.text);
    edgeLabel(p, QStringLiteral("sagittal"), sagittal(-G, -G), sagittal(-G, G), sagittal(0, 0), text);
    edgeLabel(p, QStringLiteral("frontal"), frontal(-G, -G), frontal(G, -G), frontal(0, 0), text);
    edgeLabel(p, QStringLiteral("horizontal"), horizontal(-G, -G), horizontal(G, -G), horizontal(0, 0), text);
    const QFontMetrics fm(p.font());
    auto axisLabel = [&](const QString &s, QPoint c) {
        textAt(p, c.x() - fm.horizontalAdvance(s) / 2, c.y() - fm.height() / 2, s, Red);
    };
    // Each name is centred on the point at -G on its axis.
    axisLabel(QStringLiteral("-X"), at(-G, 0, 0));
    axisLabel(QStringLiteral("-Y"), at(0, -G, 0));
    axisLabel(QStringLiteral("-Z"), at(0, 0, -G));

    const VcgRange r = vcg3dLoopRange(scene.qonOnly, b.qOnset, b.qt);
    // With an animation only the faces and names are drawn. The first step will draw r.first to
    // r.first + 1, the same segments as the loop below.
    if (startAnimation) {
        *startAnimation = {at.scale, at.cx, at.cy, G, r, r.first + 1, Print, scene.view};
        return;
    }
    for (int i = r.first; i < r.last; ++i)
        drawSegment(p, b, at, G, i, i + 1, Print);
}

// The unnamed int parameter is not used.
void drawVcg3dPanel(QPainter &p, const VcgScene &scene, int Width, bool Print, int, int x0, int y0, int Height,
                    VcgAnimation *startAnimation)
{
    const ReportColors colors = colorsOf(Print);
    // save/restore undoes the render hints and the Arial font for the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (!Print)
        p.fillRect(QRect(x0, y0, Width - x0, Height), qColorFromWin(colors.bg));
    QFont f = p.font();
    setArialFamily(f);
    p.setFont(f);
    const int u = vcgUnit(Height);
    for (VcgPlane plane : {VcgPlane::Frontal, VcgPlane::Horizontal, VcgPlane::Sagittal})
        drawVcgPlane(p, scene, plane, vcgPlanePanel(plane, Height, x0, y0), u, Print);
    drawVcgCube(p, scene, Width, Height, x0, y0, Print, startAnimation);
    p.restore();
}

bool drawVcgAnimationStep(QPainter &p, const VcgScene &scene, VcgAnimation &a)
{
    // The lower bound of 2 keeps the segment's first sample at 1 or above. For example, range 5..8
    // takes steps at current 6, 7 and 8, and returns false at 9.
    if (!scene.beat || a.current < std::max(2, a.range.first + 1) || a.current > a.range.last)
        return false;
    p.setRenderHint(QPainter::Antialiasing, false);
    const CubeProjection at{a.view, a.scale, a.centreX, a.centreY};
    drawSegment(p, *scene.beat, at, a.half, a.current - 1, a.current, a.print);
    ++a.current;
    return true;
}

} // namespace sirmon
