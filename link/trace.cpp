/*
 * Formats a printf-style trace line into a 512-byte buffer, cutting long text to 510 characters
 * plus a newline, writes it to standard output and restores the caller's errno.
 */
#include "link/trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace sirmon::kelvo {

void trace(const char *format, ...)
{
    const int savedErrno = errno;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    if (n > int(sizeof line) - 2)
        n = int(sizeof line) - 2;
    line[n++] = '\n';
    ssize_t r;
    do {
        r = ::write(STDOUT_FILENO, line, size_t(n));
    } while (r < 0 && errno == EINTR);
    errno = savedErrno;
}

} // namespace sirmon::kelvo
