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
    m_display.speedPosition = speedSlider->value();
    m_display.gainPosition = gainSlider->value();
    m_display.changed = [this](StressDisplay::Picture picture) {
        QWidget *w = picture == StressDisplay::SweepPicture      ? sweepView
                     : picture == StressDisplay::AveragesPicture ? averagesView
                                                                 : stTrendView;
        w->update();
    };
    m_display.sidePanelsResized = [this](int width) {
        averagesView->setFixedWidth(width);
        stTrendView->setFixedWidth(width);
    };
    for (QWidget *w : {sweepView, averagesView, stTrendView})
        static_cast<PictureView *>(w)->resized = [this] { picturesResized(); };

    for (QAction *a : leadItems)
        connect(a, &QAction::triggered, this, [this, a] { toggleLead(a); });
    leadMenu->addSeparator();
    for (int i = 0; i < StressLeadPresets; ++i) {
        const LeadPreset &preset = LeadPresets[size_t(i)];
        QAction *a = leadMenu->addAction(QString::fromLatin1(preset.caption));
        a->setData(preset.mask);
        presetItems[size_t(i)] = a;
        connect(a, &QAction::triggered, this, [this, a] { showLeadPreset(a->data().toInt()); });
    }
    averagesView->setContextMenuPolicy(Qt::CustomContextMenu);
    stTrendView->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QWidget *w : {averagesView, stTrendView})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &p) { leadMenu->popup(w->mapToGlobal(p)); });
    connect(speedSlider, &QSlider::valueChanged, this, &StressTestWindow::speedChanged);
    connect(gainSlider, &QSlider::valueChanged, this, &StressTestWindow::gainChanged);

    // The pictures start at their controls' sizes, the side ones empty; the
    // layout's first resize sizes them again.
    m_display.averagesControl = averagesView->size();
    m_display.trendControl = stTrendView->size();
    m_display.resizeSweep(sweepView->size());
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
    ChestLeadsShown = showsChestLeads(shown);
    m_display.visible = shown;
    m_display.layoutSweep();
}

void StressTestWindow::toggleLead(QAction *item)
{
    // The menu has already toggled the item; fewer than three shown undo it.
    if (shownCount(shownLeads()) < 3)
        item->setChecked(!item->isChecked());
    leadsChanged();
}

void StressTestWindow::showLeadPreset(int tag)
{
    // A preset shows what its tag says, even fewer than three leads.
    const LeadFlags shown = leadsOfPreset(tag);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(shown[c]);
    leadsChanged();
}

void StressTestWindow::speedChanged()
{
    m_display.setSpeedPosition(speedSlider->value());
}

void StressTestWindow::gainChanged()
{
    m_display.setGainPosition(gainSlider->value());
}

void StressTestWindow::picturesResized()
{
    // A resize inside this one (the side panels take their width) is left
    // to the one it causes on the sweep.
    if (!ProgramStarted || m_resizing)
        return;
    m_resizing = true;
    m_display.averagesControl = averagesView->size();
    m_display.trendControl = stTrendView->size();
    m_display.resizeSweep(sweepView->size());
    m_display.layoutSweep();
    m_display.drawScaleCaptions();
    m_display.sizeSidePictures();
    m_display.clearSidePictures();
    if (testInProgress)
        m_display.drawLiveStTrend();
    m_resizing = false;
}

} // namespace sirmon
