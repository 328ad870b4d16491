// The program's own version values (number and strings), as the version label shows them.
#pragma once
#include <QString>
#include <array>
#include <optional>

namespace sirmon {

enum class InfoCategory
{
    Version,
    ShortVersion,
    CompanyName,
    FileDescription,
    InternalName,
    LegalCopyright,
    LegalTrademarks,
    OriginalFilename,
    ProductName,
    Comments,
};

struct ProgramVersionInfo
{
    bool valid = true;  // false: the program carries no version values
    int major = 0, minor = 0, release = 0, build = 0;
    // CompanyName, FileDescription, InternalName, LegalCopyright,
    // LegalTrademarks, OriginalFilename, ProductName, Comments.
    std::array<QString, 8> strings;
};

// The values this build carries, or those set by setProgramVersionInfo.
const ProgramVersionInfo &programVersionInfo();
// Test seam: other values for every version label; nullopt returns to the build's.
void setProgramVersionInfo(std::optional<ProgramVersionInfo> info);

// The value of one category; "Unknown" when missing or empty.
QString versionInfoValue(const ProgramVersionInfo &info, InfoCategory category);
// The version a program file names in its version mark (the build's own file
// carries one), "" when it has none; the first mark counts.
QString programFileVersion(const uchar *data, qint64 size);

// caption + " " + value, the value alone without a caption, the caption alone without a value.
QString versionLabelText(const QString &caption, const QString &value);

} // namespace sirmon
