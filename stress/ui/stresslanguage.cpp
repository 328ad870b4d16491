/*
 * Prepares the stress windows for the language file. tagStressWindow walks a window's object tree
 * depth-first and gives each recognised control a component class name. Unnamed group boxes and
 * captioned labels are named from a counter for each window. Named chart views get a
 * GraphAxisTitles filter that copies their axis titles into dynamic properties, so setting such a
 * property later retitles the axis.
 */
#include "stress/ui/stresslanguage.h"

#include "core/ui/language.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDynamicPropertyChangeEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace sirmon {

namespace {

// Dynamic property names that GraphAxisTitles sets on a chart view and watches for changes.
constexpr const char *XTitle = "xAxisTitle";
constexpr const char *YTitle = "yAxisTitle";
constexpr const char *Y2Title = "y2AxisTitle";

// A graph's axis titles as the language file reads and writes them: the
// graph's title properties, passed on to its first horizontal and vertical
// axes (and a second vertical one, when it has one) when they change.
class GraphAxisTitles : public QObject
{
public:
    // Parented to the view, so it is deleted with it; the QPointer members turn null if an axis
    // goes first.
    explicit GraphAxisTitles(QChartView *view) : QObject(view)
    {
        const QList<QAbstractAxis *> across = view->chart()->axes(Qt::Horizontal);
        const QList<QAbstractAxis *> up = view->chart()->axes(Qt::Vertical);
        m_x = across.value(0);
        m_y = up.value(0);
        // QList::value gives null for a missing index, so a chart with one vertical axis gets no
        // second-title property.
        m_y2 = up.value(1);
        view->setProperty(XTitle, m_x ? m_x->titleText() : QString());
        view->setProperty(YTitle, m_y ? m_y->titleText() : QString());
        if (m_y2)
            view->setProperty(Y2Title, m_y2->titleText());
        view->installEventFilter(this);
    }

protected:
    // Only dynamic property changes are acted on; returning false lets every event go on to the
    // view.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::DynamicPropertyChange) {
            const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(e)->propertyName();
            QAbstractAxis *axis = name == XTitle    ? m_x.data()
                                  : name == YTitle  ? m_y.data()
                                  : name == Y2Title ? m_y2.data()
                                                    : nullptr;
            if (axis)
                axis->setTitleText(o->property(name.constData()).toString());
        }
        return false;
    }

private:
    QPointer<QAbstractAxis> m_x, m_y, m_y2;
};

// Recurses into every child, including skipped or untagged ones; `unnamed` is shared across the
// whole walk, so generated names stay unique within one window.
void tag(QObject *parent, QWidget *window, const QStringList &values, int &unnamed)
{
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Child top-level widgets other than menus are separate dialogs and are skipped with their
        // whole subtree; menus stay so that their actions get tagged.
        if (w && w->isWindow() && !qobject_cast<QMenu *>(w))
            continue;   // a dialog of its own
        const bool skip = values.contains(o->objectName());
        if (!skip) {
            if (qobject_cast<QRadioButton *>(o)) {
                setComponentClass(o, "TRadioButton");
            } else if (qobject_cast<QCheckBox *>(o)) {
                setComponentClass(o, "TCheckBox");
            } else if (auto *b = qobject_cast<QPushButton *>(o)) {
                // Unnamed push buttons stay untagged; checkable ones are tagged as speed buttons.
                if (!b->objectName().isEmpty())
                    setComponentClass(o, b->isCheckable() ? "TSpeedButton" : "TBitBtn");
            } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
                // Group boxes are always tagged, named from the counter when needed: with the
                // counter at 100, the first unnamed one becomes GroupBox101.
                if (g->objectName().isEmpty())
                    g->setObjectName(QStringLiteral("GroupBox%1").arg(++unnamed));
                setComponentClass(o, "TGroupBox");
            } else if (auto *l = qobject_cast<QLabel *>(o)) {
                // A label with neither text nor name stays untagged.
                if (l->objectName().isEmpty() && !l->text().isEmpty())
                    l->setObjectName(QStringLiteral("Label%1").arg(++unnamed));
                if (!l->objectName().isEmpty())
                    setComponentClass(o, "TLabel");
            } else if (auto *a = qobject_cast<QAction *>(o)) {
                if (!a->objectName().isEmpty() && !a->isSeparator())
                    setComponentClass(o, "TMenuItem");
            } else if (auto *graph = qobject_cast<QChartView *>(o)) {
                if (!graph->objectName().isEmpty() && graph->chart()) {
                    // The filter reads the chart's axes now, so axes added after tagging are not
                    // covered.
                    new GraphAxisTitles(graph);
                    setComponentClass(o, "TxyGraph");
                }
            }
        }
        tag(o, window, values, unnamed);
    }
}

} // namespace

void tagStressWindow(QWidget *window, const QStringList &values)
{
    // Generated names start at 101 because the counter is incremented before use.
    int unnamed = 100;
    tag(window, window, values, unnamed);
}

} // namespace sirmon
