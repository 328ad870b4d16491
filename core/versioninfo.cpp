/*
 * Supplies the program's version number and strings, and reads the version written inside a
 * program file's bytes. builtIn collects the build's values once. programVersionInfo returns the
 * values set through setProgramVersionInfo when there are any, and the built-in ones otherwise.
 * versionInfoValue turns one category into text, and programFileVersion searches file bytes for
 * the version mark this build places in its own file.
 */
#include "core/versioninfo.h"
#include "core/versiondata.h"

#include <QByteArrayView>

#define SIRMON_TEXT_OF(x) #x
// The two-step macro expands its argument before turning it into text, so the mark holds the
// version numbers and not the macro names.
#define SIRMON_TEXT(x) SIRMON_TEXT_OF(x)
#define SIRMON_VERSION_MARK_PREFIX "@(#)Sirmon version "

namespace sirmon {

namespace {

// The program file names its own version (the "what" convention), so that
// the version of a downloaded program file is read from the bytes its
// signature covers and cannot be claimed apart from them.
[[gnu::used]] const char VersionMark[] = SIRMON_VERSION_MARK_PREFIX SIRMON_TEXT(SIRMON_VERSION_MAJOR) "." SIRMON_TEXT(
    SIRMON_VERSION_MINOR) "." SIRMON_TEXT(SIRMON_VERSION_RELEASE) "." SIRMON_TEXT(SIRMON_VERSION_BUILD);

ProgramVersionInfo builtIn()
{
    ProgramVersionInfo v;
    v.major = SIRMON_VERSION_MAJOR;
    v.minor = SIRMON_VERSION_MINOR;
    v.release = SIRMON_VERSION_RELEASE;
    v.build = SIRMON_VERSION_BUILD;
    // The order must match InfoCategory from CompanyName on, because versionInfoValue indexes this
    // array by the category's offset.
    v.strings = {QStringLiteral(SIRMON_COMPANY_NAME),     QStringLiteral(SIRMON_FILE_DESCRIPTION),
                 QStringLiteral(SIRMON_INTERNAL_NAME),    QStringLiteral(SIRMON_LEGAL_COPYRIGHT),
                 QStringLiteral(SIRMON_LEGAL_TRADEMARKS), QStringLiteral(SIRMON_ORIGINAL_FILENAME),
                 QStringLiteral(SIRMON_PRODUCT_NAME),     QStringLiteral(SIRMON_COMMENTS)};
    return v;
}

std::optional<ProgramVersionInfo> &overridden()
{
    static std::optional<ProgramVersionInfo> info;
    return info;
}

} // namespace

const ProgramVersionInfo &programVersionInfo()
{
    // Built on the first call; an override set later is still seen, because overridden() is
    // checked on every call.
    static const ProgramVersionInfo built = builtIn();
    return overridden() ? *overridden() : built;
}

void setProgramVersionInfo(std::optional<ProgramVersionInfo> info) { overridden() = std::move(info); }

QString versionInfoValue(const ProgramVersionInfo &info, InfoCategory category)
{
    const QString unknown = QStringLiteral("Unknown");
    if (!info.valid)
        return unknown;
    QString value;
    switch (category) {
    case InfoCategory::Version:
        value = QStringLiteral("%1.%2.%3.%4").arg(info.major).arg(info.minor).arg(info.release).arg(info.build);
        break;
    case InfoCategory::ShortVersion:
        value = QStringLiteral("%1.%2").arg(info.major).arg(info.minor);
        break;
    default:
        // Every category after ShortVersion maps to its offset from CompanyName: CompanyName is
        // index 0 and Comments is index 7.
        value = info.strings[size_t(int(category) - int(InfoCategory::CompanyName))];
        break;
    }
    return value.isEmpty() ? unknown : value;
}

QString programFileVersion(const uchar *data, qint64 size)
{
    if (!data || size <= 0)
        return {};
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), size);
    const QByteArrayView prefix(SIRMON_VERSION_MARK_PREFIX);
    // The prefix also stands alone among the searching code's texts; only a
    // prefix followed by a version is a mark.
    for (qsizetype at = bytes.indexOf(prefix); at >= 0; at = bytes.indexOf(prefix, at + 1)) {
        qsizetype end = at + prefix.size();
        // At most 64 digits and dots are taken after the prefix.
        while (end < bytes.size() && end - at - prefix.size() < 64
               && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.'))
            ++end;
        // A prefix with no digit or dot after it is skipped, and the search goes on from the next
        // byte.
        if (end > at + prefix.size())
            return QString::fromLatin1(bytes.sliced(at + prefix.size(), end - at - prefix.size()));
    }
    return {};
}

QString versionLabelText(const QString &caption, const QString &value)
{
    if (caption.isEmpty())
        return value;
    if (value.isEmpty())
        return caption;
    // Caption and value are joined by a single space.
    return caption + QLatin1Char(' ') + value;
}

} // namespace sirmon
