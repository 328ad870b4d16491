// A bevel frame or line that can carry a caption set into its top edge.
#pragma once
#include <QWidget>

namespace sirmon {

enum class BevelShape
{
    Box,
    Frame,
    TopLine,
    BottomLine,
    LeftLine,
    RightLine,
    Spacer,
};

enum class BevelStyle
{
    Lowered,
    Raised,
};

class CaptionBevel : public QWidget
{
    Q_OBJECT
    // The translation walk reads and writes the caption through this property.
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit CaptionBevel(QWidget *parent = nullptr, const QString &caption = {},
                      BevelShape shape = BevelShape::Box, BevelStyle style = BevelStyle::Lowered);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    BevelShape shape() const { return m_shape; }
    void setShape(BevelShape shape);
    BevelStyle bevelStyle() const { return m_style; }
    void setStyle(BevelStyle style);

    // The row of the top edge under a caption: half the height of "0", plus 1.
    int captionEdgeRow() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void captionedBox(class QPainter &p, int left, int top, int right, int bottom, const QColor &first,
                      const QColor &second) const;

    QString m_caption;
    BevelShape m_shape;
    BevelStyle m_style;
};

} // namespace sirmon
