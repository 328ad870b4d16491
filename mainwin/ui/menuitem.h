// A menu item added by a part of the main window after the form was built,
// named so that the language file and tests find it.
#pragma once
#include <QAction>
#include <QMenu>

namespace sirmon {

inline QAction *addNamedMenuItem(QMenu *menu, const QString &text, const char *name)
{
    auto *a = new QAction(text, menu);
    a->setObjectName(QLatin1String(name));
    menu->addAction(a);
    return a;
}

} // namespace sirmon
