/*
 * Installs Qt's Hungarian qtbase catalogue into the running application at most once. The
 * translator is a child of the application, named so that later calls can find it. A
 * QCoreApplication must already exist.
 */
#include "core/ui/qttranslations.h"
#include "core/debuglog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace sirmon {

bool installQtTranslations()
{
    // One catalogue per application, kept until it ends.
    QCoreApplication *app = QCoreApplication::instance();
    const QString name = QStringLiteral("QtHungarian");
    if (app->findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto *t = new QTranslator(app);
    t->setObjectName(name);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        writeDebugLog(QStringLiteral("Qt's Hungarian texts not found in %1").arg(dir));
        // Deleted on failure so that its name does not make a later call report success.
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    return true;
}

} // namespace sirmon
