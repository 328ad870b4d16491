// Installs a program update as the program does, and kills itself at one of
// the install's steps when asked: updatechild PROGRAM BASEURL KEYHEX [STEP].
#include "core/httpget.h"
#include "update/programupdate.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QUrl>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const int killAt = args.size() > 4 ? args[4].toInt() : -1;
    QNetworkAccessManager http;
    const QString base = args[2];
    const sirmon::UpdateFetch fetch = [&](const QString &name, QIODevice &out, const sirmon::HttpLimits &limits,
                                          const std::function<void(qint64)> &progress) {
        return sirmon::httpGetInto(http, QUrl(base + name), out, limits, progress);
    };
    sirmon::InstallSeams seams;
    seams.step = [killAt](sirmon::InstallStep step) {
        if (int(step) == killAt)
            std::raise(SIGKILL);
    };
    sirmon::UpdateLimits limits;
    limits.idleMs = 3000;
    // The versions of the test's programs.
    const sirmon::UpdateVersions versions{QStringLiteral("2.1.0.38"), QStringLiteral("2.1.0.37")};
    const sirmon::InstallResult r = sirmon::installProgramUpdate(args[1], versions, args[3], fetch, limits, seams);
    std::printf("%d\n", int(r.outcome));
    return 0;
}
