/*
 * Starts a detached program after every descriptor above 2 that is open at the call has been
 * marked close-on-exec, so none of them survives the exec. The marking has to come first because
 * the exec happens inside startDetached.
 */
#include "core/detachedstart.h"

#include <QProcess>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace sirmon {

namespace {

// Marks every descriptor above the standard three close-on-exec. Libraries
// (the embedded database engine above all) open theirs without the flag.
void closeDescriptorsOnExec()
{
    std::vector<int> fds;
    // The directory lists only the descriptors really open; its own descriptor is skipped because
    // closedir ends it right after.
    if (DIR *d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (const dirent *e = ::readdir(d)) {
            char *end = nullptr;
            // Entries "." and ".." fail the end-pointer check and are skipped.
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end != e->d_name && *end == '\0' && fd > 2 && fd != own)
                fds.push_back(int(fd));
        }
        ::closedir(d);
    } else {
        // Without /proc every number from 3 up to the limit, capped at 65536, is tried; on numbers
        // not in use fcntl fails and is skipped.
        const long max = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd)
            fds.push_back(fd);
    }
    for (const int fd : fds) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

bool startDetachedProgram(const QString &program, const QStringList &arguments)
{
    closeDescriptorsOnExec();
    return QProcess::startDetached(program, arguments);
}

} // namespace sirmon
