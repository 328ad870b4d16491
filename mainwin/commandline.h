// What the program is asked to do by its command line, by a second start's
// request and by the parameter file a practice program hands over. Decisions
// only; the main window acts on them.
#pragma once
#include "core/codepage.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sirmon {

enum class StartRequestKind {
    None,      // a normal start
    TooMany,   // more than one argument: refused
    Gdt,       // serve the request in the GDT folder
    Dump,      // import a patient archive ("DUMP=" + path)
    Dgsm,      // import one recording file ("DGSM=" + path)
    ParamFile, // the argument names a parameter file
};

struct StartRequest
{
    StartRequestKind kind = StartRequestKind::None;
    // The one argument as given ("" for None and TooMany).
    QString argument;
};

StartRequest classifyCommandLine(const QStringList &arguments);

// The kind of a running instance's request: Dump, Dgsm, or None for any
// other text (a second start hands over only the two imports).
StartRequestKind classifySecondInstanceRequest(const QString &request);

// Longest request text a second start hands over.
constexpr int MaxInstanceRequestLength = 299;
// The request's text: the file-name bytes up to the terminating zero, at most
// MaxInstanceRequestLength characters.
QString instanceRequestText(const QByteArray &bytes);
// The path of a "DUMP="/"DGSM=" request (at most 512 characters) and the part
// of it the confirmation shows (at most 200).
QString importRequestPath(const QString &request);
QString importRequestShownPath(const QString &request);

// --- The parameter file ---
// UTF-8 when the file is valid UTF-8 holding at least one multi-byte sequence
// (written by a program on this system); otherwise the single-byte page whose
// Hungarian letters the file's bytes are: the DOS page 852 that practice
// programs write their exchange files in (as for GDT), else Windows-1250. A
// byte-order mark is seen by the INI layer itself.
CodePage paramFileCodePage(const QByteArray &bytes);

struct ParamFilePatient
{
    QString taj, nev, anyja, szul; // [Paciens1], trimmed
    QDate born;                    // Szul read as a date (needed for a new patient only)
    bool fileExists = false;
    // The file exists, all four given, none holding a control character (as
    // a GDT request refuses them), and TAJ at least 6 characters.
    bool valid() const;
};
// [Paciens1] of the file at `path`.
ParamFilePatient readParamFilePatient(const QString &path);

// "yyyy.mm.dd" with an optional final '.'; invalid for anything else.
QDate parseParamFileBirthDate(const QString &szul);
// The first six characters of the name; when they hold a blank, up to six
// characters after the name's first blank (the given name).
QString paramFileDisplayName(const QString &nev);

// [Paciens1] Felvetel: what to do with the patient's recordings.
struct ParamFileRecording
{
    enum Action { Realtime, View, Delete } action = Realtime;
    // View and Delete: the recording's time; invalid when the value has not
    // the form "yyyy.mm.dd.hh:nn:ss" (nothing is then selected).
    QDateTime at;
};
ParamFileRecording parseParamFileRecording(const QString &recordingField);
// [Paciens1] Felvetel of the file at `path`, trimmed.
QString readParamFileRecordingField(const QString &path);

} // namespace sirmon
