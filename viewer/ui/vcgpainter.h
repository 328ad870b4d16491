// The vectorcardiogram page painted on any paint device: the scalar curves
// beside the derived leads, the loops in the three planes and the rotatable
// loop in its cube, on screen or (print set) in the print colours without a
// background. The slow drawing keeps what one step needs in VcgAnimation.
#pragma once
#include "viewer/recordingmodel.h"
#include "viewer/vcg.h"

#include <QPointF>
#include <QRect>
#include <QString>

class QPainter;

namespace sirmon {

// What the page's drawing reads besides the painter.
struct VcgScene
{
    const RecordingModel *model = nullptr;   // slot 1: the limb leads' averaged beats
    const VcgBeat *beat = nullptr;
    double gain = 1.0;        // ViewerGain
    int paperSpeed = 1;       // 1 = 50 mm/s, 2 = 25 mm/s
    bool qonOnly = false;     // qonButton down
    VcgView view;
    // Device pixels of a centimetre on paper, 0 on screen. A page's grid
    // squares are what its height allows: the scalar curves' speed and gain
    // texts then state the scale those squares give on the paper.
    double paperPixelsPerCm = 0;
};

// The 3D loop's drawing state, stored when a slow drawing starts.
struct VcgAnimation
{
    double scale = 0;
    double centreX = 0, centreY = 0;
    double half = 1.05;       // G
    VcgRange range;
    int current = 0;          // the next step draws current - 1 .. current
    bool print = false;
    VcgView view;             // the angles when it started
};

// The layout of the scalar panel: the grid's box and its nine baselines.
struct VcgScalarLayout
{
    int u = 0;
    QRect grid;                         // left, top and size of the grid
    std::array<int, 9> baselines{};     // "aVL" .. "cZ"
};
VcgScalarLayout vcgScalarLayoutOf(int Width, int Height, int x0, int y0);

// The three plane panels at the left of the 3D panel: their boxes and
// longest-vector labels.
enum class VcgPlane { Frontal, Horizontal, Sagittal };
QRect vcgPlanePanel(VcgPlane plane, int Height, int x0, int y0);
// The usable box inside a plane panel: the panel less 6 pixels and a unit.
QRect vcgPlaneBox(const QRect &panel, int u);
VcgPlaneStats vcgPlaneStatsOf(const VcgBeat &beat, VcgPlane plane);
QString vcgAngleText(const VcgPlaneStats &s);    // "-42°"
QString vcgLengthText(const VcgPlaneStats &s);   // "570µV"

// Both panels are drawn from x0 to Width (the right edge, as the cube's
// layout counts it) and from y0 down Height pixels. With print set the speed
// and gain texts stand in the two lines above y0.
void drawVcgScalarLeads(QPainter &Canvas, const VcgScene &scene, int Width, bool Print, int Rows, int x0, int y0,
                        int Height);
// With `startAnimation` the 3D loop is left out and its drawing state stored
// there for drawVcgAnimationStep.
void drawVcg3dPanel(QPainter &Canvas, const VcgScene &scene, int Width, bool Print, int Rows, int x0, int y0,
                    int Height, VcgAnimation *startAnimation = nullptr);
void drawVcgPlane(QPainter &Canvas, const VcgScene &scene, VcgPlane plane, const QRect &panel, int u, bool Print);
// The cube's back faces, their labels, the axis labels; then the loop unless
// `startAnimation` takes it.
void drawVcgCube(QPainter &Canvas, const VcgScene &scene, int Width, int Height, int x0, int y0, bool Print,
                 VcgAnimation *startAnimation = nullptr);
// One segment of the 3D loop, current - 1 to current, and its three shadows;
// advances `a`. False once the range is complete (nothing drawn).
bool drawVcgAnimationStep(QPainter &Canvas, const VcgScene &scene, VcgAnimation &a);

} // namespace sirmon
