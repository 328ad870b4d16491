/*
 * Helpers for sending recordings: safe attachment base names, a check of the recording item
 * suffix, TAJ checksum validation, parsing of the server's patient id, short-date reading, a
 * compact delta stream of a partner recording, and a private outbox folder whose files expire
 * after a day.
 */
#include "exchange/sharing.h"

#include "core/globals.h"
#include "core/textutil.h"
#include "recorder/rawrecording.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace sirmon {

QString sharingBaseName(const QString &patientItem, const QDateTime &now)
{
    QString s = patientItem;
    // Only ASCII A..Z is lowered here, so an accented capital stays upper case and is later mapped
    // to its plain capital. Example: "ÁB x" becomes "Ab_x" before the 12-digit timestamp is added.
    for (QChar &c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    s = s.trimmed();
    static const QString unsafe = QStringLiteral(" \"*:<>?[]|/\\");
    for (QChar &c : s)
        if (unsafe.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    s = translateChars(s, QStringLiteral("áÁéÉíÍóÓüÜöÖőŐűŰúÚ"), QStringLiteral("aAeEiIoOuUoOoOuUuU"));
    // The name travels in the mail client's compose argument, where a quote
    // or a comma can end the attachment and start a recipient: only letters,
    // digits, '.', '-' and '_' are kept.
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                          || u == '-' || u == '_';
        if (!safe)
            c = QLatin1Char('_');
    }
    return s + now.toString(QStringLiteral("yyyyMMddhhmm"));
}

bool isLongOrRawItem(const QString &recordingItem)
{
    // A text shorter than three characters is compared whole and never matches.
    const QString tail = recordingItem.right(3).toUpper();
    return tail == QLatin1String(" 5S") || tail == QLatin1String("16S");
}

bool tajValid(const QString &taj)
{
    if (taj.size() != 9)
        return false;
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        if (taj[i] < QLatin1Char('0') || taj[i] > QLatin1Char('9'))
            return false;
        if (i < 8)
            sum += (i % 2 == 0 ? 3 : 7) * (taj[i].unicode() - '0');
    }
    return sum % 10 == taj[8].unicode() - '0';
}

int serverPatientId(const QString &reply)
{
    const qsizetype semicolon = reply.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return -1;
    bool ok = false;
    // Example: "12 ;x" gives 12. A missing ';' or a non-number before it gives -1.
    const int id = reply.left(semicolon).trimmed().toInt(&ok);
    return ok ? id : -1;
}

QDate readShortDate(const QString &text)
{
    // The program's pattern letters: m is the month in a date pattern.
    QString pattern = ShortDateFormat;
    // Every lower-case m becomes M; text that does not fit the pattern gives an invalid QDate.
    pattern.replace(QLatin1Char('m'), QLatin1Char('M'));
    return QDate::fromString(text, pattern);
}

bool buildRawUploadStream(const QByteArray &blob, int kind, int recordLength, QByteArray *stream, QString *error)
{
    // Leads I, II, V1..V6 of each frame, whatever the stored layout.
    std::vector<std::array<int32_t, 8>> leads;
    // A negative length counts as zero, so no frame is taken and the two-frame check fails.
    const qsizetype limit = std::max(0, recordLength);
    if (kind == 30 || kind == 31) {
        RawRecording raw;
        if (!parseRawRecording(blob, &raw, error))
            return false;
        const qsizetype n = std::min<qsizetype>(qsizetype(raw.frames.size()), limit);
        leads.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            const RawFrame &f = raw.frames[size_t(i)];
            // Raw frame words 1..8 are leads I, II and V1..V6; the status word w[0] is left out.
            leads.push_back({f.w[1], f.w[2], f.w[3], f.w[4], f.w[5], f.w[6], f.w[7], f.w[8]});
        }
    } else if (kind == 5 || (kind >= 23 && kind <= 29)) {
        // Only whole frames are read. Columns 0, 1 and 6..11 are little-endian 32-bit values at
        // byte offset 4*column.
        const qsizetype n = std::min<qsizetype>(blob.size() / qsizetype(sizeof(ProcessedFrame)), limit);
        leads.reserve(size_t(n));
        const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
        for (qsizetype i = 0; i < n; ++i) {
            const uchar *f = bytes + i * qsizetype(sizeof(ProcessedFrame));
            std::array<int32_t, 8> l{};
            static constexpr int columns[8] = {0, 1, 6, 7, 8, 9, 10, 11};
            for (int k = 0; k < 8; ++k)
                l[size_t(k)] = qFromLittleEndian<qint32>(f + 4 * columns[k]);
            leads.push_back(l);
        }
    } else {
        if (error)
            *error = QStringLiteral("partner recording of kind %1 has no frames to send").arg(kind);
        return false;
    }
    if (leads.size() < 2) {
        if (error)
            *error = QStringLiteral("partner recording has fewer than two frames");
        return false;
    }
    const int count = int(std::min<size_t>(leads.size(), RawUploadMaxFrames));
    // Makes the first lead-I delta zero.
    leads[0][0] = leads[1][0];

    // 32 bytes of eight little-endian start values come first, then one signed byte per lead for
    // each later frame.
    QByteArray out(32 + 8 * count, '\0');
    auto *p = reinterpret_cast<uchar *>(out.data());
    std::array<int32_t, 8> running = leads[0];
    for (int k = 0; k < 8; ++k)
        qToLittleEndian<qint32>(running[size_t(k)], p + 4 * k);
    for (int frame = 1; frame < count; ++frame)
        for (int k = 0; k < 8; ++k) {
            // Deltas are clamped to one byte, and the running value moves only by the clamped
            // amount. Later deltas therefore catch up: from 100 toward 400, the steps are 127 and
            // 127, then 46.
            const qint64 d = std::clamp<qint64>(qint64(leads[size_t(frame)][size_t(k)]) - running[size_t(k)], -128, 127);
            running[size_t(k)] += int32_t(d);
            p[32 + (frame - 1) * 8 + k] = uchar(qint8(d));
        }
    *stream = out;
    return true;
}

QString outboxDir(QString *error)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("no local data folder");
        return {};
    }
    const QString dir = base + QStringLiteral("/outbox");
    // mkpath also creates missing parents and succeeds when the folder exists.
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot make ") + dir;
        return {};
    }
    // Owner-only read, write and search. Failing to set them refuses the folder rather than using
    // it open.
    if (!QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        if (error)
            *error = QStringLiteral("cannot make %1 private").arg(dir);
        return {};
    }
    return dir;
}

void purgeOutbox(const QDateTime &now)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        return;
    // Hidden files are purged too; subfolders are not entered.
    QDirIterator it(base + QStringLiteral("/outbox"), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // Files last modified more than 24 hours before now are removed; removal failures are
        // ignored.
        if (f.lastModified().secsTo(now) > 24 * 3600)
            QFile::remove(f.filePath());
    }
}

bool createPrivateFile(const QString &path, QString *error)
{
    // Removing first lets the NewOnly open create the file afresh with owner-only permissions. The
    // file is left empty and closed when f goes out of scope.
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace sirmon
