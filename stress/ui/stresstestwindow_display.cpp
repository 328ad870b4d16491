// The stress window's live pictures: the controls that show them, the lead
// menu, the track bars and the resize; the drawing is StressDisplay's.
#include "core/globals.h"
#include "recorder/leadmenu.h"
#include "recorder/realtimeglobals.h"
#include "stress/ui/pictureview.h"
#include "stress/ui/stresstestwindow.h"

#include <QAction>
#include <QMenu>
#include <QSlider>

namespace sirmon {

void StressTestWindow::setUpDisplay()
{
    m_display.attach(&m_beats.detector(), &m_engine);
    m_display.visible = shownLeads();
    m_display.speedPosition = SpeedSet->value();
    m_display.gainPosition = MultiSet->value();
    m_display.changed = [this](StressDisplay::Picture picture) {
        QWidget *w = picture == StressDisplay::SweepPicture      ? pb
                     : picture == StressDisplay::AveragesPicture ? atlagok_Img
                                                                 : st_img;
        w->update();
    };
    m_display.sidePanelsResized = [this](int width) {
        atlagok_Img->setFixedWidth(width);
        st_img->setFixedWidth(width);
    };
    for (QWidget *w : {pb, atlagok_Img, st_img})
        static_cast<PictureView *>(w)->resized = [this] { FormResize(); };

    for (QAction *a : leadItems)
        connect(a, &QAction::triggered, this, [this, a] { C11Click(a); });
    Ch_popup->addSeparator();
    for (int i = 0; i < StressLeadPresets; ++i) {
        const LeadPreset &preset = LeadPresets[size_t(i)];
        QAction *a = Ch_popup->addAction(QString::fromLatin1(preset.caption));
        a->setData(preset.mask);
        presetItems[size_t(i)] = a;
        connect(a, &QAction::triggered, this, [this, a] { All1Click(a->data().toInt()); });
    }
    atlagok_Img->setContextMenuPolicy(Qt::CustomContextMenu);
    st_img->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QWidget *w : {atlagok_Img, st_img})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &p) { Ch_popup->popup(w->mapToGlobal(p)); });
    connect(SpeedSet, &QSlider::valueChanged, this, &StressTestWindow::SpeedSetChange);
    connect(MultiSet, &QSlider::valueChanged, this, &StressTestWindow::MultiSetChange);

    // The pictures start at their controls' sizes, the side ones empty; the
    // layout's first resize sizes them again.
    m_display.averagesControl = atlagok_Img->size();
    m_display.trendControl = st_img->size();
    m_display.resizeSweep(pb->size());
    m_display.sizeSidePictures();
    m_display.clearSidePictures();
}

LeadFlags StressTestWindow::shownLeads() const
{
    LeadFlags shown{};
    for (size_t c = 0; c < 12; ++c)
        shown[c] = leadItems[c]->isChecked();
    return shown;
}

void StressTestWindow::leadsChanged()
{
    const LeadFlags shown = shownLeads();
    ChestLeadsShown = ShowsChestLeads(shown);
    m_display.visible = shown;
    m_display.LayoutSweep();
}

void StressTestWindow::C11Click(QAction *item)
{
    // The menu has already toggled the item; fewer than three shown undo it.
    if (ShownCount(shownLeads()) < 3)
        item->setChecked(!item->isChecked());
    leadsChanged();
}

void StressTestWindow::All1Click(int tag)
{
    // A preset shows what its tag says, even fewer than three leads.
    const LeadFlags shown = LeadsOfPreset(tag);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(shown[c]);
    leadsChanged();
}

void StressTestWindow::SpeedSetChange()
{
    m_display.setSpeedPosition(SpeedSet->value());
}

void StressTestWindow::MultiSetChange()
{
    m_display.setGainPosition(MultiSet->value());
}

void StressTestWindow::FormResize()
{
    // A resize inside this one (the side panels take their width) is left
    // to the one it causes on the sweep.
    if (!ProgramStarted || m_resizing)
        return;
    m_resizing = true;
    m_display.averagesControl = atlagok_Img->size();
    m_display.trendControl = st_img->size();
    m_display.resizeSweep(pb->size());
    m_display.LayoutSweep();
    m_display.DrawScaleCaptions();
    m_display.sizeSidePictures();
    m_display.clearSidePictures();
    if (FTestRunning)
        m_display.DrawLiveStTrend();
    m_resizing = false;
}

} // namespace sirmon
