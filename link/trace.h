// Trace lines of the link library, on standard output.
#pragma once

namespace sirmon::kelvo {

// printf-style; the line goes out in one write() so that lines of the worker
// and of the caller's threads never interleave.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace sirmon::kelvo
