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
    VcgPicture(QWidget *parent, const QImage &image, std::function<void()> redraw)
        : QWidget(parent), m_image(image), m_redraw(std::move(redraw))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.size() != size())
            m_redraw();
        QPainter p(this);
        p.fillRect(rect(), qColorFromWin(BgColor));
        p.drawImage(0, 0, m_image);
    }

private:
    const QImage &m_image;
    std::function<void()> m_redraw;
};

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

void prepare(QImage &img, QSize size)
{
    if (img.size() != size)
        img = QImage(size, QImage::Format_RGB32);
}

} // namespace

void ViewerWindow::buildVcgToolbar(QLayout *tb)
{
    RotateX = angleSlider(m_toolbar, Qt::Vertical, "RotateX", VcgRunAngles().tilt);
    RotateX->setFixedHeight(40);
    tb->addWidget(RotateX);
    BtnDefault3d = vcgButton(m_toolbar, tb, "BtnDefault3d", QStringLiteral("Reset"));
    Btn_Qon = vcgButton(m_toolbar, tb, "Btn_Qon", QStringLiteral("Total/Qon-QT"));
    Btn_Qon->setCheckable(true);
    SlowDrawingBtn = vcgButton(m_toolbar, tb, "SlowDrawingBtn", QStringLiteral("Video"));
    SlowDrawingBtn->setCheckable(true);
    for (QWidget *w : {static_cast<QWidget *>(RotateX), static_cast<QWidget *>(BtnDefault3d),
                       static_cast<QWidget *>(Btn_Qon), static_cast<QWidget *>(SlowDrawingBtn)})
        w->setVisible(false);
    connect(RotateX, &QSlider::valueChanged, this, &ViewerWindow::RotateXChange);
    connect(BtnDefault3d, &QToolButton::clicked, this, &ViewerWindow::BtnDefault3dClick);
    connect(Btn_Qon, &QToolButton::clicked, this, &ViewerWindow::Btn_QonClick);
    connect(SlowDrawingBtn, &QToolButton::clicked, this, &ViewerWindow::SlowDrawingBtnClick);
}

void ViewerWindow::buildVcgPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *h = new QHBoxLayout;
    h->setSpacing(0);
    auto *avg = new VcgPicture(page, m_vcgAvgImg, [this] {
        if (FReady)
            DrawVcgPanels();
    });
    avg->setObjectName(QStringLiteral("pb_3d_avg"));
    avg->setFixedWidth(205);
    avg->setMouseTracking(true);
    pb_3d_avg = avg;
    auto *box = new VcgPicture(page, m_vcg3dImg, [this] { DrawVcg3dPicture(); });
    box->setObjectName(QStringLiteral("pb_3d_3d"));
    pb_3d_3d = box;
    h->addWidget(pb_3d_avg);
    h->addWidget(pb_3d_3d, 1);
    v->addLayout(h, 1);
    rotatey = angleSlider(page, Qt::Horizontal, "rotatey", VcgRunAngles().aboutY);
    v->addWidget(rotatey);
    connect(rotatey, &QSlider::valueChanged, this, &ViewerWindow::rotateyChange);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(20);
    connect(Timer1, &QTimer::timeout, this, &ViewerWindow::Timer1Timer);
    VectorTimer = Timer1;
}

void ViewerWindow::enterVcgPage()
{
    ComputeVcg();
    DrawVcgPanels();
    rotatey->setFocus();
}

void ViewerWindow::ComputeVcg()
{
    FVcg = sirmon::ComputeVcg(m_model->FSlots[1], m_model->SlotBlob(1));
}

VcgScene ViewerWindow::vcgScene() const
{
    VcgScene s;
    s.model = m_model.get();
    s.beat = &FVcg;
    s.gain = ViewerGain;
    s.paperSpeed = FPaperSpeed;
    s.qonOnly = FQon;
    s.view = VcgView::fromDegrees(VcgRunAngles().aboutY, VcgRunAngles().tilt);
    return s;
}

void ViewerWindow::DrawVcgPanels()
{
    const QSize size = pb_3d_avg->size();
    if (!size.isEmpty()) {
        prepare(m_vcgAvgImg, size);
        QPainter p(&m_vcgAvgImg);
        p.setFont(font());
        DrawVcgScalarLeads(p, vcgScene(), size.width(), false, 20, 0, 0, size.height());
        p.end();
        pb_3d_avg->update();
    }
    DrawVcg3dPicture();
}

void ViewerWindow::DrawVcg3dPicture()
{
    const QSize size = pb_3d_3d->size();
    if (size.isEmpty())
        return;
    prepare(m_vcg3dImg, size);
    QPainter p(&m_vcg3dImg);
    p.setFont(font());
    const VcgScene scene = vcgScene();
    bool started = false;
    if (SlowDrawingBtn->isChecked()) {
        // A running slow drawing goes on with what it stored; a new one starts here.
        VcgAnimation ignored;
        started = !Timer1->isActive();
        DrawVcg3dPanel(p, scene, size.width(), false, 20, 0, 0, size.height(), started ? &m_vcgAnim : &ignored);
    } else {
        DrawVcg3dPanel(p, scene, size.width(), false, 20, 0, 0, size.height());
    }
    p.end();
    pb_3d_3d->update();
    if (started) {
        if (m_vcgAnim.current > m_vcgAnim.range.last)
            endVcgAnimation();
        else
            Timer1->start();
    }
}

void ViewerWindow::RotateXChange(int value)
{
    VcgRunAngles().tilt = value;
    DrawVcg3dPicture();
}

void ViewerWindow::rotateyChange(int value)
{
    VcgRunAngles().aboutY = value;
    DrawVcg3dPicture();
}

void ViewerWindow::BtnDefault3dClick()
{
    VcgRunAngles() = VcgAngles{};
    const QSignalBlocker bx(RotateX), by(rotatey);
    RotateX->setValue(VcgAngles::DefaultTilt);
    rotatey->setValue(VcgAngles::DefaultAboutY);
    DrawVcg3dPicture();
}

void ViewerWindow::Btn_QonClick()
{
    FQon = Btn_Qon->isChecked();
    DrawVcgPanels();
}

void ViewerWindow::SlowDrawingBtnClick()
{
    SlowDrawingBtn->setChecked(true);
    SlowDrawingBtn->setEnabled(false);
    PrintBtn->setEnabled(false);
    DrawVcg3dPicture();
}

bool ViewerWindow::vcgAnimating() const { return SlowDrawingBtn && SlowDrawingBtn->isChecked(); }

void ViewerWindow::Timer1Timer()
{
    if (!FReady)
        return;
    if (!vcgAnimating() || m_vcg3dImg.isNull()) {
        endVcgAnimation();
        return;
    }
    {
        QPainter p(&m_vcg3dImg);
        DrawVcgAnimationStep(p, vcgScene(), m_vcgAnim);
    }
    pb_3d_3d->update();
    if (m_vcgAnim.current > m_vcgAnim.range.last)
        endVcgAnimation();
}

void ViewerWindow::endVcgAnimation()
{
    Timer1->stop();
    SlowDrawingBtn->setChecked(false);
    SlowDrawingBtn->setEnabled(true);
    applyPageRules();
}

void ViewerWindow::printVcgPage()
{
    // No slow drawing starts while the page goes to the printer.
    SlowDrawingBtn->setEnabled(false);
    try {
        const std::unique_ptr<QPrinter> printer =
            PrinterProvider::Open(PrinterIndex, QStringLiteral("Vistu VCG ") + reportSource().name);
        PrintVcgPage(*printer, reportSource(), vcgScene());
    } catch (const PrinterError &e) {
        if (!e.cancelled())
            ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
    } catch (const ReportError &e) {
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
    }
    SlowDrawingBtn->setEnabled(true);
}

bool ViewerWindow::vcgKey(QObject *watched, QKeyEvent *e)
{
    const int key = e->key();
    if (watched == RotateX && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        rotatey->setFocus();
        return true;
    }
    if (watched == rotatey && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        RotateX->setFocus();
        return true;
    }
    return false;
}

} // namespace sirmon
