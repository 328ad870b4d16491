// The viewer's vectorcardiogram page: its controls, the two pictures and the
// slow drawing of the 3D loop.
#include "viewer/ui/viewerwindow.h"

#include "core/dialogs.h"
#include "core/globals.h"
#include "core/ui/printerprovider.h"
#include "core/settingsglobals.h"
#include "core/ui/wincolor_qt.h"
#include "viewer/viewerstate.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace sirmon {

namespace {

// A picture that shows its window's image and has it redrawn when its size
// no longer fits.
class VcgPicture : public QWidget
{
public:
    // Keeps a reference to the window's image, not a copy, so that image must outlive the widget;
    // the callback is expected to redraw into that same image.
    VcgPicture(QWidget *parent, const QImage &image, std::function<void()> redraw)
        : QWidget(parent), m_image(image), m_redraw(std::move(redraw))
    {
        // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // After a first show or a resize the image still has its old size; the callback re-renders
        // it, through prepare, at the widget's new size before it is painted.
        if (m_image.size() != size())
            m_redraw();
        QPainter p(this);
        // The fill covers whatever the image does not reach, for example when the callback drew
        // nothing and the image kept an old or null size.
        p.fillRect(rect(), qColorFromWin(BgColor));
        p.drawImage(0, 0, m_image);
    }

private:
    const QImage &m_image;
    std::function<void()> m_redraw;
};

// Angles run 0 to 360 in 5-degree steps for arrow keys, page keys and ticks; the start value comes
// from the shared run angles, so a new window shows the angles last used in this run.
QSlider *angleSlider(QWidget *parent, Qt::Orientation o, const char *name, int value)
{
    auto *s = new QSlider(o, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, 360);
    s->setSingleStep(5);
    s->setPageStep(5);
    s->setTickInterval(5);
    s->setValue(value);
    return s;
}

QToolButton *vcgButton(QWidget *parent, QLayout *layout, const char *name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setAutoRaise(true);
    layout->addWidget(b);
    return b;
}

// Allocates only when the size changed, so redraws at one size reuse the same buffer.
void prepare(QImage &img, QSize size)
{
    if (img.size() != size)
        img = QImage(size, QImage::Format_RGB32);
}

} // namespace

// All four controls start hidden.
void ViewerWindow::buildVcgToolbar(QLayout *tb)
{
    rotateXSlider = angleSlider(m_toolbar, Qt::Vertical, "RotateX", vcgRunAngles().tilt);
    rotateXSlider->setFixedHeight(40);
    tb->addWidget(rotateXSlider);
    resetRotationButton = vcgButton(m_toolbar, tb, "BtnDefault3d", QStringLiteral("Reset"));
    qonButton = vcgButton(m_toolbar, tb, "Btn_Qon", QStringLiteral("Total/Qon-QT"));
    qonButton->setCheckable(true);
    slowDrawingButton = vcgButton(m_toolbar, tb, "SlowDrawingBtn", QStringLiteral("Video"));
    slowDrawingButton->setCheckable(true);
    for (QWidget *w : {static_cast<QWidget *>(rotateXSlider), static_cast<QWidget *>(resetRotationButton),
                       static_cast<QWidget *>(qonButton), static_cast<QWidget *>(slowDrawingButton)})
        w->setVisible(false);
    // The slider and the Reset button change only the 3D picture; Total/Qon-QT redraws both
    // pictures.
    connect(rotateXSlider, &QSlider::valueChanged, this, &ViewerWindow::rotateXChanged);
    connect(resetRotationButton, &QToolButton::clicked, this, &ViewerWindow::resetVcgRotation);
    connect(qonButton, &QToolButton::clicked, this, &ViewerWindow::qonToggled);
    connect(slowDrawingButton, &QToolButton::clicked, this, &ViewerWindow::startSlowDrawing);
}

// The planes picture keeps a fixed 205-pixel width, the 3D picture takes the remaining width
// through stretch 1, and the about-Y slider spans the page below both.
void ViewerWindow::buildVcgPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *h = new QHBoxLayout;
    h->setSpacing(0);
    // Before the window is ready a resize draws nothing here, so a paint shows only the
    // background; drawVcgPanels also redraws the 3D picture.
    auto *avg = new VcgPicture(page, m_vcgAvgImg, [this] {
        if (ready)
            drawVcgPanels();
    });
    avg->setObjectName(QStringLiteral("pb_3d_avg"));
    avg->setFixedWidth(205);
    avg->setMouseTracking(true);
    vcgPlanesView = avg;
    // The 3D picture redraws on a size change whether or not the window is ready.
    auto *box = new VcgPicture(page, m_vcg3dImg, [this] { drawVcg3dPicture(); });
    box->setObjectName(QStringLiteral("pb_3d_3d"));
    vcg3dView = box;
    h->addWidget(vcgPlanesView);
    h->addWidget(vcg3dView, 1);
    v->addLayout(h, 1);
    rotateYSlider = angleSlider(page, Qt::Horizontal, "rotatey", vcgRunAngles().aboutY);
    v->addWidget(rotateYSlider);
    connect(rotateYSlider, &QSlider::valueChanged, this, &ViewerWindow::rotateYChanged);

    // A 20 ms interval gives about 50 slow-drawing steps per second; vectorTimer points at the
    // same timer so mayClose can stop it before the window closes.
    slowDrawingTimer = new QTimer(this);
    slowDrawingTimer->setObjectName(QStringLiteral("Timer1"));
    slowDrawingTimer->setInterval(20);
    connect(slowDrawingTimer, &QTimer::timeout, this, &ViewerWindow::slowDrawingStep);
    vectorTimer = slowDrawingTimer;
}

void ViewerWindow::enterVcgPage()
{
    // computeVcg must run first, because vcgScene hands the drawing code a pointer to m_vcg.
    computeVcg();
    drawVcgPanels();
    // Focus on the about-Y slider lets arrow keys rotate at once; vcgKey moves focus between the
    // two sliders.
    rotateYSlider->setFocus();
}

void ViewerWindow::computeVcg()
{
    m_vcg = sirmon::computeVcg(m_model->slotRecordings[1], m_model->slotBlob(1));
}

// The scene points at m_model and m_vcg, so it reflects the last computeVcg and is valid only
// while this window lives.
VcgScene ViewerWindow::vcgScene() const
{
    VcgScene s;
    s.model = m_model.get();
    s.beat = &m_vcg;
    s.gain = ViewerGain;
    s.paperSpeed = paperSpeed;
    s.qonOnly = qonOnly;
    s.view = VcgView::fromDegrees(vcgRunAngles().aboutY, vcgRunAngles().tilt);
    return s;
}

void ViewerWindow::drawVcgPanels()
{
    const QSize size = vcgPlanesView->size();
    // A view with no area, such as one not yet laid out, is skipped, but the 3D picture is still
    // tried, since it has its own size check.
    if (!size.isEmpty()) {
        prepare(m_vcgAvgImg, size);
        QPainter p(&m_vcgAvgImg);
        p.setFont(font());
        drawVcgScalarLeads(p, vcgScene(), size.width(), false, 20, 0, 0, size.height());
        p.end();
        vcgPlanesView->update();
    }
    drawVcg3dPicture();
}

void ViewerWindow::drawVcg3dPicture()
{
    const QSize size = vcg3dView->size();
    if (size.isEmpty())
        return;
    prepare(m_vcg3dImg, size);
    QPainter p(&m_vcg3dImg);
    p.setFont(font());
    const VcgScene scene = vcgScene();
    bool started = false;
    if (slowDrawingButton->isChecked()) {
        // A running slow drawing goes on with what it stored; a new one starts here.
        VcgAnimation ignored;
        started = !slowDrawingTimer->isActive();
        drawVcg3dPanel(p, scene, size.width(), false, 20, 0, 0, size.height(), started ? &m_vcgAnim : &ignored);
    } else {
        drawVcg3dPanel(p, scene, size.width(), false, 20, 0, 0, size.height());
    }
    p.end();
    vcg3dView->update();
    // A fresh run whose range is already past its last sample ends at once, re-enabling the
    // button; otherwise the timer takes over with slowDrawingStep.
    if (started) {
        if (m_vcgAnim.current > m_vcgAnim.range.last)
            endVcgAnimation();
        else
            slowDrawingTimer->start();
    }
}

void ViewerWindow::rotateXChanged(int value)
{
    // The angle goes into the run-wide angles, so vcgScene picks it up; only the 3D picture is
    // redrawn.
    vcgRunAngles().tilt = value;
    drawVcg3dPicture();
}

void ViewerWindow::rotateYChanged(int value)
{
    vcgRunAngles().aboutY = value;
    drawVcg3dPicture();
}

void ViewerWindow::resetVcgRotation()
{
    vcgRunAngles() = VcgAngles{};
    // With signals blocked, setting the sliders does not call rotateXChanged and rotateYChanged,
    // which would redraw twice; the angles were already reset above.
    const QSignalBlocker bx(rotateXSlider), by(rotateYSlider);
    rotateXSlider->setValue(VcgAngles::defaultTilt);
    rotateYSlider->setValue(VcgAngles::defaultAboutY);
    drawVcg3dPicture();
}

void ViewerWindow::qonToggled()
{
    // Qon mode changes both pictures, so both are redrawn.
    qonOnly = qonButton->isChecked();
    drawVcgPanels();
}

void ViewerWindow::startSlowDrawing()
{
    // Checking the button with the timer idle makes drawVcg3dPicture start a new run; disabling
    // the button and printing keeps a second start or a print from overlapping it, and
    // endVcgAnimation re-enables the button.
    slowDrawingButton->setChecked(true);
    slowDrawingButton->setEnabled(false);
    printButton->setEnabled(false);
    drawVcg3dPicture();
}

// Checks for null because it may be asked before the toolbar exists.
bool ViewerWindow::vcgAnimating() const { return slowDrawingButton && slowDrawingButton->isChecked(); }

void ViewerWindow::slowDrawingStep()
{
    // Ticks that come before the window is ready are ignored, and the timer keeps running.
    if (!ready)
        return;
    // An unchecked button or a missing image stops the run instead of drawing a step.
    if (!vcgAnimating() || m_vcg3dImg.isNull()) {
        endVcgAnimation();
        return;
    }
    {
        QPainter p(&m_vcg3dImg);
        // Each tick draws one more step onto the existing image and advances m_vcgAnim.current.
        drawVcgAnimationStep(p, vcgScene(), m_vcgAnim);
    }
    vcg3dView->update();
    if (m_vcgAnim.current > m_vcgAnim.range.last)
        endVcgAnimation();
}

void ViewerWindow::endVcgAnimation()
{
    slowDrawingTimer->stop();
    slowDrawingButton->setChecked(false);
    slowDrawingButton->setEnabled(true);
    applyPageRules();
}

void ViewerWindow::printVcgPage()
{
    // No slow drawing starts while the page goes to the printer.
    slowDrawingButton->setEnabled(false);
    // A cancelled printer choice passes silently; other printer and report errors are shown, and
    // the button is enabled again after either.
    try {
        const std::unique_ptr<QPrinter> printer =
            PrinterProvider::open(PrinterIndex, QStringLiteral("Vistu VCG ") + reportSource().name);
        printVcgPageTo(*printer, reportSource(), vcgScene());
    } catch (const PrinterError &e) {
        if (!e.cancelled())
            showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    } catch (const ReportError &e) {
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    }
    slowDrawingButton->setEnabled(true);
}

// Left or Right on the vertical tilt slider, and Up or Down on the horizontal about-Y slider, move
// focus to the other slider instead of changing an angle; returning true consumes the key, and any
// other key is passed on.
bool ViewerWindow::vcgKey(QObject *watched, QKeyEvent *e)
{
    const int key = e->key();
    if (watched == rotateXSlider && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        rotateYSlider->setFocus();
        return true;
    }
    if (watched == rotateYSlider && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        rotateXSlider->setFocus();
        return true;
    }
    return false;
}

} // namespace sirmon
