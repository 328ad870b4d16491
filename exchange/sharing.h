// What the sharing commands compute without a window: the files' base name,
// the mail outbox, the server's patient number, the TAJ check digit and the
// compact stream of a raw recording that goes with an analysed one.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace sirmon {

// The patient item's text made a file name: A-Z lower-cased, trimmed, blanks
// and the characters files cannot hold (slashes and control characters too)
// "_", accented letters folded, then "yyyymmddhhnn" of `now`.
QString sharingBaseName(const QString &patientItem, const QDateTime &now);

// The recording item ends in " 5S" or "16S", any case: a long or raw recording.
bool isLongOrRawItem(const QString &recordingItem);

// The TAJ number: nine digits whose weighted sum 3,7,3,7... of the first
// eight ends in the ninth.
bool tajValid(const QString &taj);

// The patient number before the first ';' of the server's check reply; -1
// when there is no ';' or no number before it.
int serverPatientId(const QString &reply);

// A date in the program's short date format (ShortDateFormat); invalid when
// the text does not read as one.
QDate readShortDate(const QString &text);

// Frames of a partner recording sent at most.
constexpr int RawUploadMaxFrames = 8000;

// The stream "data.raw" of partner recording `blob` of `kind`: raw kinds 30
// and 31 read as stored raw frames, kinds 5 and 23 to 29 as twelve-lead
// frames, at most `recordLength` frames either way. Eight starting values
// (lead I of the second frame standing in for the first), then for each
// later frame eight signed bytes of the change, limited to -128..127, then
// eight zero bytes. False with `error` for another kind or fewer than two frames.
bool buildRawUploadStream(const QByteArray &blob, int kind, int recordLength, QByteArray *stream, QString *error);

// The folder mailed files wait in until the mail client has read them (the
// client reads them after the hand-off returns): the application's local
// data folder + "/outbox", readable by the user alone. "" with `error` when
// it cannot be made private.
QString outboxDir(QString *error = nullptr);
// Removes outbox files last changed more than a day before `now`.
void purgeOutbox(const QDateTime &now);
// Creates `path` empty and readable by the user alone (an old file of that
// name is replaced); false with `error`.
bool createPrivateFile(const QString &path, QString *error = nullptr);

} // namespace sirmon
