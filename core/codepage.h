// Conversion between text and the single-byte code pages of settings, language and GDT files.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace sirmon {

enum class CodePage { Utf8, Windows1250, Windows1251, Windows1252, Windows1253, Cp852 };

QString decodeText(QByteArrayView bytes, CodePage cp);
// Characters the code page cannot hold become `replacement`.
QByteArray encodeText(QStringView text, CodePage cp, char replacement = '?');
bool encodable(QStringView text, CodePage cp);

} // namespace sirmon
