// A scroll bar whose thumb takes a width of its own: the review bar's thumb
// shows the part of the recording on the paper, while its large change stays
// a fixed step (QScrollBar would size the thumb from the page step).
#pragma once
#include <QScrollBar>

namespace sirmon {

class ReviewScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit ReviewScrollBar(QWidget *parent = nullptr);
    // Pixels; 0: the style's own thumb.
    void setThumbWidth(int px);
    int thumbWidth() const { return m_thumb; }

private:
    int m_thumb = 0;
};

} // namespace sirmon
