// The program update: which version the update folder offers, whether to take
// it, and the signed, all-or-nothing install of the downloaded program file.
#pragma once
#include "core/httpget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QIODevice;

namespace sirmon {

// Reads one file of the update folder ("/Info2.iNi", "/Sirmon.exe", ...) into
// `out` with the given limits; `progress` as httpGetInto has it.
using UpdateFetch = std::function<bool(const QString &name, QIODevice &out, const HttpLimits &limits,
                                       const std::function<void(qint64)> &progress)>;

// The lines of a downloaded text file (CR LF, LF or CR endings).
QStringList updateTextLines(const QByteArray &bytes);
// A line of the serial list names `serial` (in decimal): cut before its
// first ';' and trimmed.
bool serialListed(const QStringList &lines, qint32 serial);
// The trimmed value of "Version=" (the name in any case); empty when absent.
QString offeredVersion(const QStringList &lines);
// The offered version is newer: both equal up to their last '.', and the
// offered text greater by character comparison and by its numbers
// (versionNumbersGreater). A text without '.' never is.
bool versionOffered(const QString &offered, const QString &current);
// `version` is greater than `than` by its numbers, field by field from the
// first ("2.1.0.38" above "2.1.0.9"; a missing field counts as 0). False when
// either has a field that is not all digits.
bool versionNumbersGreater(const QString &version, const QString &than);

struct UpdateLimits
{
    int idleMs = 15000;
    int smallFileTotalMs = SmallFileTotalMs;
    qint64 smallFileMaxBytes = SmallFileMaxBytes;
    qint64 programMaxBytes = MaxProgramFileBytes;
    int programTotalMs = ProgramFileTotalMs;
};

// Steps 1 to 4 of the check: the offered version when this recorder (or
// everyone) may update and it is newer than `current`; nullopt otherwise,
// also on every network failure.
std::optional<QString> findUpdateOffer(const UpdateFetch &fetch, const UpdateLimits &limits, qint32 serial,
                                       bool forAll, const QString &current);

// The 32-byte Ed25519 public key of [Main] UpdateKey (64 hex digits).
std::optional<QByteArray> parseUpdateKey(const QString &hex);

enum class SignatureCheck
{
    Valid,
    KeyNotSet,
    SignatureMissing,
    Mismatch,
};
// Checks the 64-byte Ed25519 signature of `data` with the key in `keyHex`.
SignatureCheck verifyProgramSignature(const QString &keyHex, const QByteArray &signature, const uchar *data,
                                      qint64 size);
// The text shown after message UpdateFailed for a refusal, in the program's
// language.
QString signatureRefusalText(SignatureCheck check);

// The versions an install is for: the one the folder offers and the running one.
struct UpdateVersions
{
    QString offered;
    QString current;
};

// Why a signed program file naming version `carried` is refused, in the
// program's language; "" when it is the offered version and newer than the
// running one.
QString versionRefusalText(const QString &carried, const UpdateVersions &versions);

// The moments between the install's steps.
enum class InstallStep
{
    Downloading,  // the first part of the program file is written
    Verified,     // the signature matched
    Linked,       // the old program also has its ".bak" name
    Renamed,      // the new program has the program's name
};

struct InstallSeams
{
    std::function<void(InstallStep)> step;
    // Renames a file over another; the system's rename() when empty.
    std::function<bool(const QString &from, const QString &to)> rename;
};

enum class InstallOutcome
{
    Installed,
    DownloadFailed,  // silent: the network or the program folder failed
    Refused,         // the downloaded file is not the one the key signed (message UpdateFailed)
    BackupFailed,    // silent: the old program could not be kept as ".bak"
    RenameFailed,    // the old program stays (message UpdateFailed)
};

struct InstallResult
{
    InstallOutcome outcome = InstallOutcome::DownloadFailed;
    QString reason;  // for Refused, in the program's language
};

// Installs the update folder's "/Sirmon.exe" as `programPath` once its
// signature "/Sirmon.exe.sig" verifies with `updateKeyHex` and the version
// mark inside the signed file names the offered version, newer than the
// running one (an older signed build offered as newer is refused). The download goes
// to "<program>.new"; the old program keeps a ".bak" name (a hard link, a copy
// where links are refused) before the new file is renamed over it, so the
// program's path always holds the whole old or the whole new file.
InstallResult installProgramUpdate(const QString &programPath, const UpdateVersions &versions,
                                   const QString &updateKeyHex, const UpdateFetch &fetch, const UpdateLimits &limits,
                                   const InstallSeams &seams = {});

} // namespace sirmon
