// Starting a program that outlives this one and takes none of its open files.
#pragma once
#include <QString>
#include <QStringList>

namespace sirmon {

// Starts `program` with `arguments`, detached and without a shell. Every file
// this process has open (the database engine's among them) is closed in the
// new program, whatever opened it: a lock the engine holds must end with this
// process, not live on in the next one. False when it could not be started.
bool startDetachedProgram(const QString &program, const QStringList &arguments);

} // namespace sirmon
