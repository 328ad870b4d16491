#include "tests/support/testenv.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>

namespace testenv {

QString processTempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sirmon-test-XXXXXX"));
    return dir.path();
}

QString freshDir(const QString &hint)
{
    static std::atomic<int> counter{0};
    const QString path = processTempDir() + QLatin1Char('/') + hint + QString::number(++counter);
    QDir().mkpath(path);
    return path;
}

QString sourceDir()
{
    return QStringLiteral(SIRMON_SOURCE_DIR);
}

} // namespace testenv
