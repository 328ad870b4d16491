// The practice system's side of a GDT answer, for tests: a strict GDT 2.1
// reader written from the line rules, never from the program's writer.
#pragma once
#include "core/textutil.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace testenv {

// A practice system's view of a GDT 2.1 file, written from the line rules
// alone: every length field equals the line's bytes with CR LF, every line
// ends in CR LF with no control byte inside, ids are four digits, the file
// opens with 8000 = 6310 and 8100 = its own size, one 9218 = 02.10, one 3000.
inline ::testing::AssertionResult strictGdt(const QByteArray &file)
{
    qsizetype pos = 0;
    int n = 0, versions = 0, patients = 0;
    while (pos < file.size()) {
        const qsizetype end = file.indexOf("\r\n", pos);
        if (end < 0)
            return ::testing::AssertionFailure() << "line without CR LF at " << pos;
        const QByteArray line = file.mid(pos, end - pos);
        for (char c : line)
            if (uchar(c) < 0x20)
                return ::testing::AssertionFailure() << "control byte at " << pos;
        bool ok = false;
        const int len = line.left(3).toInt(&ok);
        if (!ok || len != line.size() + 2 || len > 999)
            return ::testing::AssertionFailure() << "bad length at " << pos;
        const QByteArray id = line.mid(3, 4);
        for (char c : id)
            if (c < '0' || c > '9')
                return ::testing::AssertionFailure() << "bad id at " << pos;
        const QByteArray content = line.mid(7);
        if (sirmon::toOem(sirmon::fromOem(content)) != content)
            return ::testing::AssertionFailure() << "not CP852 text at " << pos;
        if (n == 0 && (id != "8000" || content != "6310"))
            return ::testing::AssertionFailure() << "first line not 8000 6310";
        if (n == 1 && (id != "8100" || content.toInt() != file.size() || content.size() != 5))
            return ::testing::AssertionFailure() << "8100 " << content.constData() << " vs " << file.size();
        if (id == "9218") {
            ++versions;
            if (content != "02.10")
                return ::testing::AssertionFailure() << "version";
        }
        if (id == "3000")
            ++patients;
        pos = end + 2;
        ++n;
    }
    if (versions != 1 || patients != 1)
        return ::testing::AssertionFailure() << "9218/3000 count";
    return ::testing::AssertionSuccess();
}

} // namespace testenv
