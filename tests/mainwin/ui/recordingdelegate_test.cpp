/*
 * Checks that setRecordingItemText keeps an item's full text while storing under
 * SeverityColourRole a colour that depends on the text's leading character. It also checks that
 * RecordingItemDelegate::drawnParts splits off the two-character prefix only when asked, and caps
 * what remains. The second test counts pixels of the red severity colour in a grabbed list, to
 * show that the delegate's showSeverity flag decides whether that colour reaches the screen.
 */
#include "mainwin/severity.h"
#include "mainwin/ui/recordingdelegate.h"

#include <QImage>
#include <QListWidget>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Pixels of exactly the given colour in the list as drawn.
int pixelsOf(QListWidget &list, QColor colour)
{
    // grab() renders the widget as it would be painted now. Only pixels exactly equal to the
    // colour are counted, so blended edge shades add nothing.
    const QImage image = list.grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                ++n;
    return n;
}

} // namespace

TEST(RecordingDelegate, ItemsCarryTheirColourAndDrawThePrefixOnlyWhenAsked)
{
    // The first character of each text is the severity digit, or a space when there is none. The
    // colour beside it is what the text setter must store for that text.
    const std::pair<QString, QColor> cases[] = {
        {QStringLiteral("3 2024-05-02 10:00:00 REF"), QColor(0, 128, 0)},
        {QStringLiteral("0 2024-05-02 10:00:00"), QColor(0, 255, 0)},
        {QStringLiteral("5 2024-05-02 10:00:00"), QColor(224, 160, 16)},
        {QStringLiteral("8 2024-05-02 10:00:00"), QColor(255, 0, 0)},
        {QStringLiteral("  2024-05-02 10:00:00 ERG"), QColor(0, 0, 0)},
    };
    for (const auto &[text, colour] : cases) {
        QListWidgetItem item;
        setRecordingItemText(&item, text);
        EXPECT_EQ(item.text(), text);
        EXPECT_EQ(item.data(SeverityColourRole).value<QColor>(), colour) << text.toStdString();
    }

    // The text always carries the prefix; only drawing leaves it out.
    const QString text = QStringLiteral("8 2024-05-02 10:00:00 16s");
    EXPECT_EQ(RecordingItemDelegate::drawnParts(text, true).prefix, QStringLiteral("8 "));
    EXPECT_EQ(RecordingItemDelegate::drawnParts(text, true).rest, QStringLiteral("2024-05-02 10:00:00 16s"));
    EXPECT_EQ(RecordingItemDelegate::drawnParts(text, false).prefix, QString());
    EXPECT_EQ(RecordingItemDelegate::drawnParts(text, false).rest, QStringLiteral("2024-05-02 10:00:00 16s"));
    // Two spaces followed by 300 characters: the drawn rest is cut to 200 characters.
    EXPECT_EQ(RecordingItemDelegate::drawnParts(QStringLiteral("  ") + QString(300, u'x'), true).rest.size(), 200);
}

TEST(RecordingDelegate, SeverityColourReachesTheScreenOnlyWithShowSeverity)
{
    QListWidget list;
    list.resize(300, 80);
    QFont f = list.font();
    f.setPixelSize(24);
    list.setFont(f);
    // The list is the delegate's parent, so the delegate goes with the list.
    auto *delegate = new RecordingItemDelegate(&list);
    list.setItemDelegate(delegate);
    auto *item = new QListWidgetItem(&list);
    setRecordingItemText(item, QStringLiteral("8 2024-05-02 10:00:00"));
    const QColor red(255, 0, 0);

    // With ShowSeverity off, no pixel may be the red colour. Turning it on and forcing a viewport
    // repaint must make some appear.
    delegate->setShowSeverity(false);
    EXPECT_EQ(pixelsOf(list, red), 0);
    delegate->setShowSeverity(true);
    list.viewport()->update();
    EXPECT_GT(pixelsOf(list, red), 0);
}
