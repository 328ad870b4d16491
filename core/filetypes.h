// The program's two file types (archives "vpd", recordings "vsg") with the
// desktop: shared MIME info, a .desktop entry each and the default application
// in mimeapps.list, all below the user's XDG folders.
#pragma once
#include <QString>

namespace sirmon {

// Program path of the default application of files with extension `ext`: the
// first word of its desktop entry's Exec, unquoted. "" when the type, the
// default or the entry is missing.
QString getFileTypeCommand(const QString &ext);

// Register `ext` as the archive type (opened with "DUMP=<file>") or the
// recording type ("DGSM=<file>") for `programPath`. Nothing is written while
// VistaMode is set. False when a file could not be written.
bool registerDumpFileType(const QString &ext, const QString &programPath);
bool registerGsmFileType(const QString &ext, const QString &programPath);

// The start's step: each type that has no program yet is registered for `programPath`.
void registerMissingFileTypes(const QString &programPath);

// Exec value of a desktop entry starting `programPath` with one argument
// (which may hold field codes): the path quoted by the desktop entry rules.
QString desktopExecLine(const QString &programPath, const QString &argument);
// First word of an Exec value, unquoted; "" when it is malformed.
QString desktopExecProgram(const QString &exec);

} // namespace sirmon
