#include "stress/ui/stresslanguage.h"

#include "core/ui/language.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace sirmon {

namespace {

void tag(QObject *parent, QWidget *window, const QStringList &values, int &unnamed)
{
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isWindow() && !qobject_cast<QMenu *>(w))
            continue;   // a dialog of its own
        const bool skip = values.contains(o->objectName());
        if (!skip) {
            if (qobject_cast<QRadioButton *>(o)) {
                setComponentClass(o, "TRadioButton");
            } else if (qobject_cast<QCheckBox *>(o)) {
                setComponentClass(o, "TCheckBox");
            } else if (auto *b = qobject_cast<QPushButton *>(o)) {
                if (!b->objectName().isEmpty())
                    setComponentClass(o, b->isCheckable() ? "TSpeedButton" : "TBitBtn");
            } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
                if (g->objectName().isEmpty())
                    g->setObjectName(QStringLiteral("GroupBox%1").arg(++unnamed));
                setComponentClass(o, "TGroupBox");
            } else if (auto *l = qobject_cast<QLabel *>(o)) {
                if (l->objectName().isEmpty() && !l->text().isEmpty())
                    l->setObjectName(QStringLiteral("Label%1").arg(++unnamed));
                if (!l->objectName().isEmpty())
                    setComponentClass(o, "TLabel");
            } else if (auto *a = qobject_cast<QAction *>(o)) {
                if (!a->objectName().isEmpty() && !a->isSeparator())
                    setComponentClass(o, "TMenuItem");
            }
        }
        tag(o, window, values, unnamed);
    }
}

} // namespace

void tagStressWindow(QWidget *window, const QStringList &values)
{
    int unnamed = 100;
    tag(window, window, values, unnamed);
}

} // namespace sirmon
