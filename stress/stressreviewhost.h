// What the review of a stored stress test asks of the window that opens it
// (the main window): the database, the patient's fields, the row being
// viewed and the GDT answer. The stress layer sits below the main window, so
// the review sees only this.
#pragma once
#include "core/gdtline.h"

#include <QDate>
#include <QList>
#include <QString>

namespace sirmon {

class Database;

class StressReviewHost
{
public:
    virtual ~StressReviewHost() = default;
    virtual Database &database() = 0;
    // DBE_name, dbe_kernev, dbe_suly (kg), Dbe_date (null when unset).
    virtual QString patientName() const = 0;
    virtual QString patientFirstName() const = 0;
    virtual double patientWeight() const = 0;
    virtual QDate patientBirthDate() const = 0;
    // dbe_doktor, dbe_diagnozis and the practice's address (the reports).
    virtual QString doctorName() const = 0;
    virtual QString diagnosis() const = 0;
    virtual QString doctorAddress() const = 0;
    // The ECG row the review shows (FViewedEcgCode).
    virtual qint32 viewedEcgCode() const = 0;
    // A GDT request is being served, and how its answer is written.
    virtual bool gdtMode() const = 0;
    virtual int gdtAnswerMode() const = 0;
    virtual bool gdtAnswerStarted() const = 0;
    virtual QString gdtAnswerFile() const = 0;
    // The review's block of the answer: the answer mode decides (mode 1 asks
    // the user), the answer is started when needed; the host reports its own
    // failures. False when nothing was written.
    virtual bool appendGdtAnswerBlock(const QList<GdtLine> &block) = 0;
};

} // namespace sirmon
