/*
 * Keeps the sixteen language names by index and serves their flags from a resource registered on
 * first use. It also builds the language menu, whose items carry index times LanguageTagStep as
 * data and report the index to an optional callback.
 */
#include "mainwin/ui/languageflags.h"

#include "core/ui/language.h"

#include <QAction>
#include <QMenu>

// The resource lives in a static library: it is registered on first use.
static void initFlagResource() { Q_INIT_RESOURCE(languageflags); }

namespace sirmon {

const QStringList &languageNames()
{
    static const QStringList names = {
        QStringLiteral("English"),   QStringLiteral("Magyar"),    QStringLiteral("Deutsch"),
        QStringLiteral("Spanish"),   QStringLiteral("Greek"),     QStringLiteral("Bulgarian"),
        QStringLiteral("Ukrainian"), QStringLiteral("Slovene"),   QStringLiteral("Croatian"),
        QStringLiteral("Serb"),      QStringLiteral("Czech"),     QStringLiteral("Slovak"),
        QStringLiteral("Rumanian"),  QStringLiteral("French"),    QStringLiteral("Polish"),
        QStringLiteral("Special")};
    return names;
}

QIcon languageFlag(int index)
{
    // The comma expression runs initFlagResource once, at the first call, through the static's
    // initialisation.
    static const bool registered = (initFlagResource(), true);
    (void)registered;
    if (index < 0 || index >= LanguageCount)
        return {};
    // Index 3, for example, loads ":/sirmon/flags/3.png".
    return QIcon(QStringLiteral(":/sirmon/flags/%1.png").arg(index));
}

QMenu *makeLanguageMenu(QWidget *parent, const std::function<void(int index)> &chosen)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("PU_nyelv"));
    for (int i = 0; i < LanguageCount; ++i) {
        auto *item = new QAction(languageFlag(i), languageNames()[i], menu);
        // The object name is the language name plus "1", e.g. "Magyar1".
        item->setObjectName(languageNames()[i] + QLatin1Char('1'));
        item->setData(i * LanguageTagStep);
        setComponentClass(item, "TMenuItem");
        QObject::connect(item, &QAction::triggered, menu, [chosen, item] {
            // An empty callback is allowed: the item then does nothing by itself, and the caller
            // connects its own handler.
            if (chosen)
                chosen(item->data().toInt() / LanguageTagStep);
        });
        menu->addAction(item);
    }
    return menu;
}

} // namespace sirmon
