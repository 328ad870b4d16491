/*
 * Gives named buttons a picture from a fixed table that maps button names to a desktop theme icon
 * and a built-in SVG drawing. applyButtonGlyphs walks a window's child widgets, looks each named
 * push-style button up with findButtonGlyph, and sets the theme icon or, when the theme lacks one,
 * a GlyphEngine icon. GlyphEngine renders the SVG at the requested pixel size and then recolours
 * every drawn pixel with the palette's button-text colour. The glyph resource is registered once,
 * before the first drawing is built.
 */
#include "core/ui/buttonglyphs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QToolButton>

// Q_INIT_RESOURCE is called outside any namespace, so it gets this wrapper at file scope.
static void initGlyphResource() { Q_INIT_RESOURCE(glyphs); }

namespace sirmon {

namespace {

// Names: the main window's tool bar, the real-time window, the viewer, the
// stress test and its review. Where two windows use one name for different
// things, the window's own entry comes first.
constexpr ButtonGlyph Table[] = {
    // main window
    {"MainForm.realtimebtn", "utilities-system-monitor", "ecg-live"},
    {"MainForm.ViewOfflineBtn", "document-open", "folder"},
    {"MainForm.GrabDataBtn", "go-down", "download"},
    {"MainForm.VistuTipusSw", "multimedia-player", "recorder"},
    {"MainForm.PrintBtn", "document-print", "printer"},
    {"MainForm.PreferencesBtn", "preferences-system", "gear"},
    {"MainForm.TerhBtn", "", "stairs"},
    {"MainForm.SzerverBtn", "network-server", "server"},
    {"MainForm.RefBtn", "", "reference"},
    {"MainForm.elteritesbtn", "dialog-warning", "deviation"},
    {"MainForm.StartKIDBtn", "system-search", "search"},
    {"MainForm.DelBtn", "edit-delete", "delete"},
    {"MainForm.EditBtn", "accessories-text-editor", "edit"},
    {"MainForm.InsertBtn", "contact-new", "add"},
    {"MainForm.OkBtn", "", "ok"},
    {"MainForm.CancelBtn", "edit-undo", "cancel"},
    {"MainForm.ExitBtn", "application-exit", "exit"},
    // real-time window
    {"StartRealBtn", "media-playback-start", "play"},
    {"StopRealBtn", "media-playback-stop", "stop"},
    {"StartAdatGyujtesBtn", "media-record", "record"},
    {"save16secBtn", "", "record-raw"},
    {"KidJokerBtn", "", "star"},
    {"BlockBtn", "media-playback-pause", "pause"},
    {"btn50hz", "", "filter"},
    {"btn_35Hz", "", "filter"},
    {"btn_highpass", "", "filter"},
    {"SoundBtn", "audio-volume-high", "speaker"},
    {"RealtimeForm.PrintBtn", "document-print", "printer"},
    {"Print16secBtn", "document-print-preview", "page"},
    {"SaveDumpDataBtn", "document-save", "save"},
    {"SaveKid16secBtn", "document-save-as", "save-part"},
    {"EditVelemenyBtn", "", "comment"},
    {"EditVelemenyBtn.1", "", "comment-filled"},
    {"SaveToPdfBtn", "", "pdf"},
    {"Adatgyujteshosszabtn", "", "clock"},
    {"RealtimeForm.ExitBtn", "go-previous", "back"},
    // viewer
    {"OffLineForm.ExitBtn", "go-previous", "back"},
    {"OffLineForm.PrintBtn", "document-print", "printer"},
    {"ViewTypeBtn", "", "table"},
    {"SaveTxtBtn", "document-save", "save"},
    {"ZoomBtn", "zoom-in", "zoom"},
    {"OffLineForm.RefBtn", "", "reference"},
    {"ReferenciaOKBtn", "document-save", "save"},
    {"merogomb", "", "caliper"},
    {"OffLineForm.elteritesbtn", "", "paper-speed"},
    {"OpenBtn", "document-open", "folder"},
    // stress test
    {"StartMonitorBtn", "media-playback-start", "play"},
    {"StopMonBtn", "media-playback-stop", "stop"},
    {"StartTerhBtn", "media-record", "stairs"},
    {"StopTerhBtn", "process-stop", "stop"},
    {"RecreateBtn", "", "recovery"},
    {"Store2dbBtn", "document-save", "save"},
    {"StoreNowBtn", "camera-photo", "camera"},
    {"SpeedButton1", "go-up", "up"},
    {"SpeedButton2", "go-down", "down"},
    {"StartVernyomasBtn", "", "pressure"},
    {"vernyomasbtn", "document-save", "save"},
    {"btn_50Hz", "", "filter"},
    {"btn_HighPass", "", "filter"},
    {"demobtn", "", "replay"},
    {"TerhelesForm.ExitBtn", "window-close", "exit"},
    // stress test review
    {"ViewErgoForm.PrintBtn", "document-print", "printer"},
    {"Save2ExcelBtn", "x-office-spreadsheet", "table"},
    {"ViewErgoForm.ExitBtn", "go-previous", "back"},
    {"ViewErgoForm.OkBtn", "", "ok"},
    {"ViewErgoForm.CancelBtn", "edit-undo", "cancel"},
};

// Paints one of our drawings in the colour the palette gives button text, so
// it reads on light and dark themes alike; rendered per request, so it is
// sharp at every size and pixel ratio.
class GlyphEngine : public QIconEngine
{
public:
    // The engine holds only the resource path; it parses the SVG again on every render.
    explicit GlyphEngine(QString path) : m_path(std::move(path)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The image is rendered in device pixels and then tagged with the ratio, so drawImage maps
        // it back onto the logical rect at full sharpness; a painter without a device counts as
        // ratio 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage img = render((QSizeF(rect.size()) * dpr).toSize(), mode);
        img.setDevicePixelRatio(dpr);
        painter->drawImage(rect, img);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // `size` is taken as pixels, and the result carries no device pixel ratio.
        return QPixmap::fromImage(render(size, mode));
    }

    // The icon asks in device pixels; it sets the pixel ratio itself.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal) override
    {
        return QPixmap::fromImage(render(size, mode));
    }

    QIconEngine *clone() const override { return new GlyphEngine(m_path); }
    QString key() const override { return QStringLiteral("sirmon-glyph"); }
    // A missing or unparsable SVG makes the icon null.
    bool isNull() override { return !QSvgRenderer(m_path).isValid(); }

private:
    QImage render(const QSize &size, QIcon::Mode mode) const
    {
        // The image starts transparent, so an invalid SVG or an empty size returns a blank
        // picture.
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QSvgRenderer svg(m_path);
        if (!svg.isValid() || size.isEmpty())
            return img;
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
        // SourceIn keeps each drawn pixel's alpha and takes its colour from the fill, so only the
        // outline of the drawing is left, in one colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QPalette pal = QApplication::palette();
        // Disabled icons take the Disabled group's button text; Selected overrides this with the
        // highlighted-text colour; every other mode uses the Active button text.
        QColor c = pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                             QPalette::ButtonText);
        if (mode == QIcon::Selected)
            c = pal.color(QPalette::Active, QPalette::HighlightedText);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), c);
        return img;
    }

    QString m_path;
};

// The glyph resource lives in this static library: make sure it is registered
// before the first look-up, whoever links us.
void loadGlyphResource()
{
    // The lambda runs only on the first call; the initialisation of a static is done once, even
    // across threads.
    static const bool loaded = [] {
        initGlyphResource();
        return true;
    }();
    (void)loaded;
}

bool wantsGlyph(const QAbstractButton *b)
{
    // Check boxes and radio buttons keep their indicators, and an unnamed button has no key to
    // look up.
    return !qobject_cast<const QCheckBox *>(b) && !qobject_cast<const QRadioButton *>(b) &&
           !b->objectName().isEmpty();
}

void applyTo(QWidget *parent, const QString &window)
{
    // Depth-first over direct children; a skipped top-level child is not descended into, so its
    // buttons are left alone.
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow())
            continue;   // a dialog of its own gets its glyphs from itself
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && wantsGlyph(b))
            setButtonGlyph(b, window, b->objectName());
        applyTo(w, window);
    }
}

} // namespace

std::span<const ButtonGlyph> buttonGlyphTable()
{
    return Table;
}

const ButtonGlyph *findButtonGlyph(const QString &window, const QString &button)
{
    // Example: window "RealtimeForm" and button "PrintBtn" match "RealtimeForm.PrintBtn" at once.
    // A plain entry is used only when no qualified one exists, and among plain entries the later
    // one wins.
    const QString qualified = window + QLatin1Char('.') + button;
    const ButtonGlyph *plain = nullptr;
    for (const ButtonGlyph &g : Table) {
        const QLatin1String name(g.button);
        if (name == qualified)
            return &g;
        if (name == button)
            plain = &g;
    }
    return plain;
}

QIcon fallbackGlyphIcon(const ButtonGlyph &glyph)
{
    loadGlyphResource();
    return QIcon(new GlyphEngine(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(glyph.fallback))));
}

QIcon glyphIcon(const ButtonGlyph &glyph)
{
    // An empty theme name skips the theme look-up.
    if (*glyph.themeName) {
        // fromTheme returns a null icon when the current theme has no such name, and then our
        // drawing is used.
        const QIcon themed = QIcon::fromTheme(QLatin1String(glyph.themeName));
        if (!themed.isNull())
            return themed;
    }
    return fallbackGlyphIcon(glyph);
}

bool setButtonGlyph(QAbstractButton *button, const QString &window, const QString &key)
{
    const ButtonGlyph *g = findButtonGlyph(window, key);
    if (!g)
        return false;
    button->setIcon(glyphIcon(*g));
    if (auto *t = qobject_cast<QToolButton *>(button))
        t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return true;
}

void applyButtonGlyphs(QWidget *window)
{
    // The window's object name is what qualified entries such as "MainForm.PrintBtn" are matched
    // against.
    applyTo(window, window->objectName());
}

} // namespace sirmon
