// The answer file (edvvst.gdt) that measuring windows fill with their results.
#pragma once
#include "core/gdtline.h"

#include <QDate>
#include <functional>

namespace sirmon {

struct GdtAnswerHeader
{
    QString patientId;
    QString name;        // written untrimmed, only when not blank
    QString firstName;
    QDate birthDate;     // written only from 1899-12-31 on
};

// Every change writes the whole answer to a temporary file beside it and
// renames it into place (a symlink there is replaced, never followed), with the record length already final, so a practice
// system watching the folder never sees a placeholder or half a block.
class GdtAnswer
{
public:
    static constexpr qint64 MaxSize = 99999;   // what five length digits can hold

    explicit GdtAnswer(const QString &path) : m_path(path) {}

    const QString &path() const { return m_path; }
    bool started() const { return m_started; }
    QString errorString() const { return m_error; }

    // Writes the fixed start; does nothing once started.
    bool start(const GdtAnswerHeader &header);
    // Appends one result block; refuses (leaving the file as it was) when the
    // answer would grow past MaxSize.
    bool append(const QList<GdtLine> &block);
    // Sets the record length to the file's size (already so after every write).
    bool patchLength();

    // Fills the five length digits of `bytes` with its own size.
    static void setRecordLength(QByteArray *bytes);

private:
    bool replaceFile(QByteArray bytes);
    bool readCurrent(QByteArray *bytes);

    QString m_path;
    bool m_started = false;
    QString m_error;
};

// Whether a writer answers a result, by [Main] GDTAnswer: 0 always, 1 when the
// user says yes, 2 only for a newly stored recording, 3 never.
bool gdtAnswerWanted(int mode, bool newlyStored, const std::function<bool()> &askUser);

} // namespace sirmon
