/*
 * Gives a horizontal scroll bar a thumb of its own pixel width. ReviewScrollBar keeps the width,
 * and the ThumbStyle proxy installed on it answers the slider's rectangle from that width, placing
 * the thumb along the groove by the slider position.
 */
#include "recorder/ui/reviewscrollbar.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace sirmon {

namespace {

class ThumbStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override
    {
        const auto *bar = qobject_cast<const ReviewScrollBar *>(widget);
        // Other controls, other widgets and a width of 0 keep the base style's thumb.
        if (cc != CC_ScrollBar || sc != SC_ScrollBarSlider || !bar || bar->thumbWidth() <= 0)
            return QProxyStyle::subControlRect(cc, opt, sc, widget);
        const auto *so = qstyleoption_cast<const QStyleOptionSlider *>(opt);
        const QRect groove = QProxyStyle::subControlRect(cc, opt, SC_ScrollBarGroove, widget);
        if (!so || groove.width() <= 0)
            return QProxyStyle::subControlRect(cc, opt, sc, widget);
        // Clamped to the groove, so a too-wide thumb fills it; travel is groove width minus len.
        // Groove 200, thumb 50, halfway: x = left + 75.
        const int len = std::min(bar->thumbWidth(), groove.width());
        const int x = groove.left()
                      + sliderPositionFromValue(so->minimum, so->maximum, so->sliderPosition, groove.width() - len,
                                                so->upsideDown);
        return QRect(x, groove.top(), len, groove.height());
    }
};

} // namespace

ReviewScrollBar::ReviewScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent)
{
    auto *style = new ThumbStyle(QApplication::style()->name());
    // Parented to the bar so it goes with it; setStyle does not take ownership.
    style->setParent(this);
    setStyle(style);
}

void ReviewScrollBar::setThumbWidth(int px)
{
    m_thumb = std::max(px, 0);
    update();
}

} // namespace sirmon
