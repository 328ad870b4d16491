#include "core/debuglog.h"
#include "core/globals.h"
#include "core/safefile.h"
#include "core/settingsglobals.h"
#include "core/tickcount.h"

#include <QDateTime>
#include <QFileDevice>
#include <memory>
#include <mutex>

namespace sirmon {

namespace {

// One lock for the file, its path and the fault seam: the user-interface
// thread and the link worker both write lines.
struct LogState
{
    std::mutex mutex;
    std::unique_ptr<ReplacingFile> file;
    QString path;
    std::function<bool()> fault;
};

LogState &state()
{
    static LogState s;
    return s;
}

void closeLocked(LogState &s)
{
    LogOpen = false;
    s.file.reset();
}

} // namespace

void openDebugLog()
{
    try {
        LogState &s = state();
        std::lock_guard lock(s.mutex);
        closeLocked(s);
        const QDateTime now = QDateTime::currentDateTime();
        s.path = ProgramDir + QStringLiteral("vstlog")
                 + QString::asprintf("%04d%02d%02d%02d%02d", now.date().year(), now.date().month(),
                                     now.date().day(), now.time().hour(), now.time().minute())
                 + QStringLiteral(".log");
        // Made afresh and put in place as every other file the program
        // writes: whatever stood there, a planted link included, is replaced,
        // never written through.
        auto f = std::make_unique<ReplacingFile>();
        QString error;
        if (!f->open(s.path, &error) || !f->commitKeepingOpen(&error))
            return;
        s.file = std::move(f);
        LogOpen = true;
    } catch (...) {
        LogOpen = false;
    }
}

void closeDebugLog()
{
    try {
        LogState &s = state();
        std::lock_guard lock(s.mutex);
        closeLocked(s);
    } catch (...) {
        LogOpen = false;
    }
}

void writeDebugLog(const QString &text, int level)
{
    if (!LogOpen || level > LogLevel)
        return;
    try {
        QByteArray line = QByteArray::number(tickCount());
        line += '\t';
        line += text.toUtf8();
        line += "\r\n";
        LogState &s = state();
        std::lock_guard lock(s.mutex);
        if (!s.file)
            return;
        const bool faulted = s.fault && s.fault();
        // Flushed per line so that the lines before a crash are on disk.
        if (faulted || s.file->device().write(line) != line.size() || !s.file->device().flush())
            closeLocked(s);
    } catch (...) {
        // Out of memory while building the line: give the log up, keep the program.
        LogOpen = false;
    }
}

QString debugLogPath()
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

void setDebugLogWriteFault(std::function<bool()> fault)
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    s.fault = std::move(fault);
}

} // namespace sirmon
