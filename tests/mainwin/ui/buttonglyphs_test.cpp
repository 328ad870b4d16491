// Every speed button of the program's windows carries a glyph beside its
// caption: from the desktop's theme, else our own drawing in the palette's
// colours.
#include "mainwindowfixture.h"

#include "core/ui/buttonglyphs.h"
#include "core/ui/language.h"
#include "mainwin/ui/languagetemplate.h"
#include "stress/stressreviewhost.h"
#include "stress/ui/stressreviewwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

using namespace sirmon;

namespace {

// The tool buttons a window shows: the speed buttons by the class the language
// file knows them by, and the stress windows' button rows.
QList<QAbstractButton *> speedButtons(QWidget *window, bool allNamedButtons)
{
    QList<QAbstractButton *> out;
    std::function<void(QObject *)> walk = [&](QObject *parent) {
        for (QObject *o : parent->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || w->isWindow() || qobject_cast<QTabBar *>(w))
                continue;   // a dialog of its own; a tab bar's own scroll buttons
            if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->objectName().isEmpty()) {
                const QString cls = componentClass(b);
                const bool speed = cls == QLatin1String("TSpeedButton") || cls == QLatin1String("TRxSpeedButton");
                if (speed || (allNamedButtons && (qobject_cast<QPushButton *>(b) || qobject_cast<QToolButton *>(b))))
                    out << b;
            }
            walk(w);
        }
    };
    walk(window);
    return out;
}

// Pixels where `img` differs from the bare face of the same button: what is
// drawn on it (caption, glyph), not the face's shading or frame.
int drawnPixels(const QImage &img, const QImage &face)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += std::abs(qGray(img.pixel(x, y)) - qGray(face.pixel(x, y))) > 24;
    return n;
}

class ButtonGlyphTest : public MainWindowDbTest
{
};

// The review window opens from a stored row; its buttons need no patient.
struct NoReviewHost : StressReviewHost
{
    Database &database() override { return *appDatabase; }
    QString patientName() const override { return {}; }
    QString patientFirstName() const override { return {}; }
    double patientWeight() const override { return 0; }
    QDate patientBirthDate() const override { return {}; }
    QString doctorName() const override { return {}; }
    QString diagnosis() const override { return {}; }
    QString doctorAddress() const override { return {}; }
    qint32 viewedEcgCode() const override { return -1; }
    bool gdtMode() const override { return false; }
    int gdtAnswerMode() const override { return 3; }
    bool gdtAnswerStarted() const override { return false; }
    QString gdtAnswerFile() const override { return {}; }
    bool appendGdtAnswerBlock(const QList<GdtLine> &) override { return false; }
};

TEST_F(ButtonGlyphTest, EveryWindowsSpeedButtonHasAGlyph)
{
    writeIni();
    MainWindow &f = create();
    struct Window
    {
        const char *factory;   // null: the main window itself
        bool allNamedButtons;
    };
    const Window windows[] = {{nullptr, false},
                              {"TOffLineForm", false},
                              {"TRealtimeForm", false},
                              {"TTerhelesForm", true}};
    for (const Window &w : windows) {
        TemplateWindow made{&f, false};
        if (w.factory) {
            const TemplateFactory make = templateWindowFactory(QString::fromLatin1(w.factory));
            ASSERT_TRUE(make) << w.factory;
            made = make(f);
        }
        const QString window = made.window->objectName();
        const QList<QAbstractButton *> buttons = speedButtons(made.window, w.allNamedButtons);
        EXPECT_GE(buttons.size(), 8) << window.toStdString();
        for (QAbstractButton *b : buttons) {
            const std::string where = (window + QLatin1Char('.') + b->objectName()).toStdString();
            const ButtonGlyph *g = findButtonGlyph(window, b->objectName());
            ASSERT_NE(g, nullptr) << where << " has no glyph in the table";
            EXPECT_FALSE(fallbackGlyphIcon(*g).pixmap(16).isNull()) << where;
            EXPECT_FALSE(b->icon().isNull()) << where << " shows no glyph";
        }
        if (made.owned)
            delete made.window;
    }
    NoReviewHost host;
    StressReviewWindow review(host, &f);
    const QList<QAbstractButton *> buttons = speedButtons(&review, true);
    EXPECT_GE(buttons.size(), 8);
    for (QAbstractButton *b : buttons) {
        const ButtonGlyph *g = findButtonGlyph(review.objectName(), b->objectName());
        ASSERT_NE(g, nullptr) << b->objectName().toStdString() << " of the review has no glyph";
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    }
}

// Each of our drawings exists, draws something, follows the palette (its
// disabled form too) and is drawn at the screen's pixel ratio.
TEST(ButtonGlyphs, FallbacksFollowThePaletteAndScale)
{
    const QPalette pal = QApplication::palette();
    const QColor normal = pal.color(QPalette::Active, QPalette::ButtonText);
    const QColor disabled = pal.color(QPalette::Disabled, QPalette::ButtonText);
    ASSERT_NE(normal, disabled);
    for (const ButtonGlyph &g : buttonGlyphTable()) {
        const QIcon icon = fallbackGlyphIcon(g);
        ASSERT_FALSE(icon.isNull()) << g.button;
        const auto colours = [&](QIcon::Mode mode) {
            const QImage img = icon.pixmap(QSize(16, 16), 1.0, mode).toImage();
            QSet<QRgb> seen;
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) == 255) {
                        ++opaque;
                        seen.insert(img.pixel(x, y) | 0xFF000000u);
                    }
            EXPECT_GE(opaque, 8) << g.button << " draws almost nothing";
            return seen;
        };
        EXPECT_EQ(colours(QIcon::Normal), QSet<QRgb>{normal.rgb()}) << g.button;
        EXPECT_EQ(colours(QIcon::Disabled), QSet<QRgb>{disabled.rgb()}) << g.button;
        const QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(sharp.size(), QSize(32, 32)) << g.button;
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0) << g.button;
    }
    EXPECT_EQ(findButtonGlyph(QStringLiteral("MainForm"), QStringLiteral("NoSuchBtn")), nullptr);
    // One name, two windows, two meanings.
    EXPECT_STRNE(findButtonGlyph(QStringLiteral("MainForm"), QStringLiteral("ExitBtn"))->fallback,
                 findButtonGlyph(QStringLiteral("RealtimeForm"), QStringLiteral("ExitBtn"))->fallback);
}

// On screen, each tool button of the main window holds more than its caption:
// the same button without its icon draws fewer pixels.
TEST_F(ButtonGlyphTest, MainToolBarDrawsTheGlyphs)
{
    writeIni();
    MainWindow &f = create();
    f.show();
    int checked = 0;
    for (QAbstractButton *b : speedButtons(&f, false)) {
        if (!b->isVisible())
            continue;
        const QImage with = b->grab().toImage();
        const QIcon icon = b->icon();
        const QString caption = b->text();
        b->setIcon(QIcon());
        const QImage captionOnly = b->grab().toImage();
        b->setText(QString());
        const QImage face = b->grab().toImage();
        b->setText(caption);
        b->setIcon(icon);
        ASSERT_EQ(with.size(), face.size());
        const int all = drawnPixels(with, face), captionPixels = drawnPixels(captionOnly, face);
        EXPECT_GT(captionPixels, 10) << b->objectName().toStdString();
        EXPECT_GT(all, captionPixels + 20) << b->objectName().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

} // namespace
