// A bevel frame or line that can carry a caption set into its top edge.
#pragma once
#include <QWidget>

namespace sirmon {

enum class TBevelShape
{
    bsBox,
    bsFrame,
    bsTopLine,
    bsBottomLine,
    bsLeftLine,
    bsRightLine,
    bsSpacer,
};

enum class TBevelStyle
{
    bsLowered,
    bsRaised,
};

class CaptionBevel : public QWidget
{
    Q_OBJECT
    // The translation walk reads and writes the caption through this property.
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit CaptionBevel(QWidget *parent = nullptr, const QString &caption = {},
                      TBevelShape shape = TBevelShape::bsBox, TBevelStyle style = TBevelStyle::bsLowered);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    TBevelShape shape() const { return m_shape; }
    void setShape(TBevelShape shape);
    TBevelStyle bevelStyle() const { return m_style; }
    void setStyle(TBevelStyle style);

    // The row of the top edge under a caption: half the height of "0", plus 1.
    int captionEdgeRow() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void captionedBox(class QPainter &p, int left, int top, int right, int bottom, const QColor &first,
                      const QColor &second) const;

    QString m_caption;
    TBevelShape m_shape;
    TBevelStyle m_style;
};

} // namespace sirmon
