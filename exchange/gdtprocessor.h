// What a practice system's request does to the patient table: find the
// patient by its practice number, update or add it, and tell which patient the
// main window selects. No window here; the main window shows the outcome.
#pragma once
#include "core/gdtrequest.h"

#include <functional>

namespace sirmon {

class Database;

struct GdtOutcome
{
    qint32 patientCode = 0;   // the patient to select; 0 on refusal
    MessageId message = MessageId::None;  // the refusal, None when served
    QString detail;           // the failure's own text, shown after "/"
    bool ok() const { return message == MessageId::None; }
};

class GdtRequestProcessor
{
public:
    explicit GdtRequestProcessor(Database &dm) : m_dm(dm) {}

    // Every check runs before the first write, and a request's writes are one
    // transaction: a refusal or a database failure leaves the table as it was.
    // `doctorName` goes into a new patient's DOCTOR when not blank.
    GdtOutcome apply(const GdtRequest &request, bool readOnly, const QString &doctorName);

    // Receives the steps taken, for the debug memo.
    std::function<void(const QString &)> trace;

private:
    void step(const QString &text) const;
    Database &m_dm;
};

} // namespace sirmon
