// What the real-time window's storing asks of the window that opened it (the
// main window): the database, the clock, the recording list, the parameter
// file, the GDT answer, the comment editor and the upload of a server
// measurement. The recorder layer sits below the main window, so the window
// sees only this.
#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

namespace sirmon {

class Database;

// The selected patient's fields that the printed pages and the PDF report
// show, with the captions of the mother's-name and TAJ fields as the main
// window labels them (a language file may have changed them).
struct RealtimePatientHeader
{
    QString familyName, firstName;
    QDate birthDate;
    QString mother, taj;
    QString motherCaption, tajCaption;
    QString doctor;
    QString diagnosis;
};

class RawStoreHost
{
public:
    virtual ~RawStoreHost() = default;
    virtual Database &database() = 0;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The analysed recording received next belongs to this raw recording.
    virtual void setLinkedRawCode(qint32 code) {}
    // The patient's recordings are listed anew, the new row among them.
    virtual void recordingsChanged() {}
    // The parameter file to log the recording in; empty outside that mode.
    virtual QString paramFilePath() const { return {}; }
    // The GDT answer's block for a raw recording made at `recorded`; the
    // host decides by its answer mode and reports its own failures.
    virtual void appendRawGdtAnswer(const QDateTime &recorded) {}
    // The comment editor on `text`; false when the user cancelled.
    virtual bool editComment(QString &text) { return false; }
    // A server measurement's upload once the recording is stored.
    virtual void uploadAfterStore() {}
    // The patient the recording belongs to, for the headers of printouts and reports.
    virtual RealtimePatientHeader patientHeader() const { return {}; }
};

} // namespace sirmon
