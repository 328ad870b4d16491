#include "core/versioninfo.h"
#include "core/versiondata.h"

namespace sirmon {

namespace {

ProgramVersionInfo builtIn()
{
    ProgramVersionInfo v;
    v.major = SIRMON_VERSION_MAJOR;
    v.minor = SIRMON_VERSION_MINOR;
    v.release = SIRMON_VERSION_RELEASE;
    v.build = SIRMON_VERSION_BUILD;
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
    static const ProgramVersionInfo built = builtIn();
    return overridden() ? *overridden() : built;
}

void setProgramVersionInfo(std::optional<ProgramVersionInfo> info) { overridden() = std::move(info); }

QString VersionInfoValue(const ProgramVersionInfo &info, TInfoCategory category)
{
    const QString unknown = QStringLiteral("Unknown");
    if (!info.valid)
        return unknown;
    QString value;
    switch (category) {
    case TInfoCategory::icVersion:
        value = QStringLiteral("%1.%2.%3.%4").arg(info.major).arg(info.minor).arg(info.release).arg(info.build);
        break;
    case TInfoCategory::icShortVersion:
        value = QStringLiteral("%1.%2").arg(info.major).arg(info.minor);
        break;
    default:
        value = info.strings[size_t(int(category) - int(TInfoCategory::icCompanyName))];
        break;
    }
    return value.isEmpty() ? unknown : value;
}

QString VersionLabelText(const QString &caption, const QString &value)
{
    if (caption.isEmpty())
        return value;
    if (value.isEmpty())
        return caption;
    return caption + QLatin1Char(' ') + value;
}

} // namespace sirmon
