/*
 * Reads a window's tagged controls into ComponentTexts records and writes changed records back to
 * the controls. setComponentClass stores a class, a running order number and an optional name as
 * dynamic properties. components() collects the tagged descendants of a window and sorts them by
 * that order. It skips separate top-level windows but not menus. saveTexts hands each record to
 * saveComponentTexts. loadTexts reads a record, lets loadComponentTexts overwrite it from the
 * file, and applyTexts writes back only the fields that differ. A hint that Qt might take as rich
 * text is stored escaped, and its plain form is kept in a property so reading it back gives the
 * file's text.
 */
#include "core/ui/language.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace sirmon {

namespace {

constexpr const char *kClassProperty = "componentClass";
constexpr const char *kNameProperty = "componentName";
// Order of tagging, which follows creation; a widget's place among its
// siblings does not (raising one moves it to the end).
constexpr const char *kOrderProperty = "componentOrder";
// The hint as the file gave it, when its tool tip had to be escaped.
constexpr const char *kPlainHintProperty = "plainHint";

// A function-local static, so the hook exists from its first use, whatever order static objects
// are initialised in.
LanguageHook &languageHook()
{
    static LanguageHook hook;
    return hook;
}

// Depth-first. A tagged child is appended before its own descendants. Untagged objects are still
// descended into, so a tagged control inside a plain container is found.
void collect(QObject *parent, QList<QObject *> &out)
{
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // A dialog owned by the window is a window of its own; a menu is not.
        if (w && w->isWindow() && !qobject_cast<QMenu *>(w))
            continue;
        if (!componentClass(child).isEmpty())
            out.append(child);
        collect(child, out);
    }
}

// Stops at the nearest QTabWidget ancestor; a page's direct parent is not the tab widget itself.
// When that tab widget does not hold the page, *index is -1 and null is returned.
QTabWidget *tabWidgetOf(QWidget *page, int *index)
{
    for (QObject *p = page->parent(); p; p = p->parent())
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            *index = tabs->indexOf(page);
            return *index >= 0 ? tabs : nullptr;
        }
    return nullptr;
}

// Example: "&Save..." becomes "Save". This matches the tool tip that QAction derives from its text
// when none was set.
QString strippedActionText(QString text)
{
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text.trimmed();
}

// Example: "a<b" becomes "<qt>a&lt;b</qt>". The <qt> wrapper makes Qt treat the tip as rich text,
// so the entity displays as the original character.
QString escapedTip(const QString &hint)
{
    return QStringLiteral("<qt>") + hint.toHtmlEscaped() + QStringLiteral("</qt>");
}

// The stored plain hint is returned only while the control's tool tip still equals its escaped
// form. A tip set by other code since then wins over it.
QString hintOf(QObject *o)
{
    const QVariant plain = o->property(kPlainHintProperty);
    QString tip;
    if (auto *a = qobject_cast<QAction *>(o)) {
        // An action without a tool tip of its own answers its text.
        tip = a->toolTip();
        if (tip == strippedActionText(a->text()))
            tip.clear();
    } else if (auto *m = qobject_cast<QMenu *>(o)) {
        return hintOf(m->menuAction());
    } else if (auto *w = qobject_cast<QWidget *>(o)) {
        tip = w->toolTip();
    } else {
        tip = o->property("toolTip").toString();
    }
    return plain.isValid() && escapedTip(plain.toString()) == tip ? plain.toString() : tip;
}

// The plain-hint property is cleared first, so a hint that no longer needs escaping leaves no
// stale plain copy behind. A status tip is replaced only when one is already set, so controls
// without one do not gain one.
void setHint(QObject *o, const QString &hint)
{
    // A language file is outside data: its hint is shown as written, never as markup.
    QString tip = hint;
    o->setProperty(kPlainHintProperty, QVariant());
    if (Qt::mightBeRichText(hint)) {
        tip = escapedTip(hint);
        o->setProperty(kPlainHintProperty, hint);
    }
    if (auto *m = qobject_cast<QMenu *>(o)) {
        m->menuAction()->setToolTip(tip);
    } else if (auto *a = qobject_cast<QAction *>(o)) {
        a->setToolTip(tip);
        if (!a->statusTip().isEmpty())
            a->setStatusTip(hint);
    } else if (auto *w = qobject_cast<QWidget *>(o)) {
        w->setToolTip(tip);
        if (!w->statusTip().isEmpty())
            w->setStatusTip(hint);
    }
}

// Checked in a fixed order that setText mirrors, so a text is written back where it was read. An
// object without a caption, a known widget type or a "text" property reads as empty.
QString textOf(QObject *o, const QString &cls)
{
    // A caption comes first: a label that adds to it (the version view) keeps
    // the addition out of the file.
    if (o->property("caption").isValid())
        return o->property("caption").toString();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *m = qobject_cast<QMenu *>(o))
        return m->title();
    if (auto *a = qobject_cast<QAction *>(o))
        return a->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    // A tab page's text is the label its tab widget shows for it. It is empty when the page is in
    // no tab widget.
    if (cls == QLatin1String("TTabSheet")) {
        int index = -1;
        if (QTabWidget *tabs = tabWidgetOf(static_cast<QWidget *>(o), &index))
            return tabs->tabText(index);
        return QString();
    }
    if (cls == QLatin1String("TRxGradientCaption") && o->isWidgetType())
        return static_cast<QWidget *>(o)->window()->windowTitle();
    // Fallback for any other object that exposes a "text" property.
    return o->property("text").toString();
}

// The gradient caption's window title is set after whichever branch ran, so the window title
// follows the caption's text.
void setText(QObject *o, const QString &cls, const QString &text)
{
    if (o->property("caption").isValid()) {
        o->setProperty("caption", text);
    } else if (auto *l = qobject_cast<QLabel *>(o)) {
        // Plain text, so a text from the language file is never interpreted as markup.
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
    } else if (auto *b = qobject_cast<QAbstractButton *>(o)) {
        b->setText(text);
    } else if (auto *m = qobject_cast<QMenu *>(o)) {
        m->setTitle(text);
    } else if (auto *a = qobject_cast<QAction *>(o)) {
        a->setText(text);
    } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
        g->setTitle(text);
    } else if (cls == QLatin1String("TTabSheet")) {
        int index = -1;
        if (QTabWidget *tabs = tabWidgetOf(static_cast<QWidget *>(o), &index))
            tabs->setTabText(index, text);
    } else if (o->property("text").isValid()) {
        o->setProperty("text", text);
    }
    if (cls == QLatin1String("TRxGradientCaption") && o->isWidgetType())
        static_cast<QWidget *>(o)->window()->setWindowTitle(text);
}

// Which fields are filled depends on the class name. Combo items and grid columns also require the
// object to be that widget type. All other fields keep their defaults.
ComponentTexts textsOf(QObject *o)
{
    ComponentTexts c;
    c.className = componentClass(o);
    c.name = componentName(o);
    // The class decides what is read: a list that is also a tab page is a page.
    auto *combo = qobject_cast<QComboBox *>(o);
    auto *view = qobject_cast<QAbstractItemView *>(o);
    if (combo && c.className == QLatin1String("TRxDBComboBox")) {
        for (int i = 0; i < combo->count(); ++i)
            c.items.append(combo->itemText(i));
    } else if (view && c.className == QLatin1String("TDBGrid")) {
        if (QAbstractItemModel *model = view->model())
            for (int i = 0; i < model->columnCount(); ++i)
                c.columns.append(model->headerData(i, Qt::Horizontal).toString());
    } else if (c.className == QLatin1String("TxyGraph")) {
        c.xText = o->property("xAxisTitle").toString();
        c.yText = o->property("yAxisTitle").toString();
        // y2Text stays unset unless the graph has the property, so only graphs with a second axis
        // carry it.
        if (const QVariant y2 = o->property("y2AxisTitle"); y2.isValid())
            c.y2Text = y2.toString();
    } else {
        c.text = textOf(o, c.className);
    }
    c.hint = hintOf(o);
    return c;
}

// Only fields that differ between before and after are written, so anything the file left alone is
// not touched.
void applyTexts(QObject *o, const ComponentTexts &before, const ComponentTexts &after)
{
    auto *combo = qobject_cast<QComboBox *>(o);
    auto *view = qobject_cast<QAbstractItemView *>(o);
    if (combo && after.className == QLatin1String("TRxDBComboBox")) {
        if (after.items != before.items) {
            const int current = combo->currentIndex();
            combo->clear();
            combo->addItems(after.items);
            // The selection is kept when it still exists. Example: index 5 with three new items
            // becomes -1, meaning no selection.
            combo->setCurrentIndex(current < combo->count() ? current : -1);
        }
    } else if (view && after.className == QLatin1String("TDBGrid")) {
        // Runs over the shorter of the file's titles and the model's columns.
        if (QAbstractItemModel *model = view->model())
            for (int i = 0; i < after.columns.size() && i < model->columnCount(); ++i)
                if (after.columns[i] != before.columns[i])
                    model->setHeaderData(i, Qt::Horizontal, after.columns[i]);
    } else if (after.className == QLatin1String("TxyGraph")) {
        if (after.xText != before.xText)
            o->setProperty("xAxisTitle", after.xText);
        if (after.yText != before.yText)
            o->setProperty("yAxisTitle", after.yText);
        // An optional title that the file cleared is written as an empty string.
        if (after.y2Text != before.y2Text)
            o->setProperty("y2AxisTitle", after.y2Text.value_or(QString()));
    } else if (after.text != before.text) {
        setText(o, after.className, after.text);
    } else if (after.className == QLatin1String("TRxGradientCaption") && o->isWidgetType()) {
        // The gradient caption also names the window when the text read equals
        // what it paints already.
        setText(o, after.className, after.text);
    }
    if (after.hint != before.hint)
        setHint(o, after.hint);
}

} // namespace

// Each call increments the counter, so later-tagged objects sort after earlier ones. Tagging the
// same object again gives it a new, later number.
void setComponentClass(QObject *o, const char *className, const char *name)
{
    static qint64 tagged = 0;
    o->setProperty(kClassProperty, QString::fromLatin1(className));
    o->setProperty(kOrderProperty, ++tagged);
    if (name)
        o->setProperty(kNameProperty, QString::fromLatin1(name));
}

QString componentName(const QObject *o)
{
    const QVariant name = o->property(kNameProperty);
    return name.isValid() ? name.toString() : o->objectName();
}

QString componentClass(const QObject *o)
{
    return o->property(kClassProperty).toString();
}

// Returns the previous hook so the caller can reinstall it.
LanguageHook setLanguageHook(LanguageHook hook)
{
    LanguageHook old = std::move(languageHook());
    languageHook() = std::move(hook);
    return old;
}

// With no hook installed, the window keeps its built-in texts.
void applyLanguage(QWidget *window)
{
    if (languageHook())
        languageHook()(window);
}

QList<QObject *> LanguageTexts::components(QWidget *window)
{
    QList<QObject *> out;
    if (window)
        collect(window, out);
    // A stable sort, so objects with equal order numbers keep their tree order.
    std::stable_sort(out.begin(), out.end(), [](const QObject *a, const QObject *b) {
        return a->property(kOrderProperty).toLongLong() < b->property(kOrderProperty).toLongLong();
    });
    return out;
}

bool LanguageTexts::saveTexts(QWidget *window, IniFile &ini)
{
    if (!window)
        return true;
    bool ok = true;
    for (QObject *o : components(window))
        ok = saveComponentTexts(ini, window->objectName(), textsOf(o)) && ok;
    return ok;
}

// A missing path, or one that is not a regular file, returns before an IniFile is built.
void LanguageTexts::loadTexts(QWidget *window, const QString &fileName)
{
    if (!window || !QFileInfo(fileName).isFile())
        return;
    loadTexts(window, IniFile(fileName));
}

void LanguageTexts::loadTexts(QWidget *window, const IniFile &ini)
{
    if (!window)
        return;
    for (QObject *o : components(window)) {
        const ComponentTexts before = textsOf(o);
        ComponentTexts after = before;
        loadComponentTexts(ini, window->objectName(), after);
        // Without a Text key, after equals before, yet applyTexts' last branch would still rewrite
        // the window title. Skipping here also skips the hint.
        if (after.className == QLatin1String("TRxGradientCaption")
            && !ini.valueExists(encodeSection(languageFormName(window->objectName()) + after.name), u"Text"))
            continue;
        applyTexts(o, before, after);
    }
}

} // namespace sirmon
