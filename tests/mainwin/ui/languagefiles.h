// Language files as the main window's tests write and read them: section
// headers in the file's shifted form, and whole files as bytes.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

inline QByteArray header(const QByteArray &plain)
{
    QByteArray out = "\r\n[";
    for (char c : plain)
        out += char((uchar(c) + 2) & 0xFF);
    return out + "]\r\n";
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
