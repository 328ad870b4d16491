// What storing a stress test asks of the window that opened the stress window
// (the main window): the database, the clock, the patient, the recording list
// and the GDT answer. The stress layer sits below the main window, so the
// store sees only this.
#pragma once
#include "core/gdtline.h"

#include <QDateTime>
#include <QList>

namespace sirmon {

class Database;

class StressStoreHost
{
public:
    virtual ~StressStoreHost() = default;
    virtual Database &database() = 0;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The patient the test belongs to; -1 when none is chosen.
    virtual qint32 patientCode() const = 0;
    // The patient's recordings are listed anew, the new row among them.
    virtual void recordingsChanged() {}
    // The test's block of the GDT answer; the host decides by its answer mode
    // and reports its own failures.
    virtual void appendStressGdtAnswer(const QList<GdtLine> &block) {}
};

} // namespace sirmon
