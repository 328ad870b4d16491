// The read and write passes of ekg_2.ini over the settings globals.
#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

namespace sirmon {

// The settings file's main section, which the start reads before the others.
inline constexpr QStringView SettingsMainSection = u"Main";

struct SettingsFileResult
{
    bool ok = true;
    QString path;     // the settings file
    QString reason;   // why it failed, as the system says
    bool unreadable = false;   // the read pass could not read the file (told once, never written)
};

// ProgramDir + "ekg_2.ini".
QString settingsFilePath();

// Reads every key into its global (missing keys give their defaults; the early
// keys of the start and ReadOnlyMode are left alone). A missing file clears
// `Configured`. [Main] PARAMS is written first from `arguments` (the program
// path and the first three arguments). Bad coefficients and an unreadable file
// are shown in error dialogs; nothing is thrown. The result tells whether the
// file was read and PARAMS written; reading goes on either way.
SettingsFileResult readSettingsFile(const QStringList &arguments);

// Writes every saved key with its global's value as one batch, with `title`
// as [Main] Title. A failure leaves the file as it was and is returned, not
// shown and not thrown.
SettingsFileResult writeSettingsFile(const QString &title);
// The same with the title text, for the time before the main window exists.
SettingsFileResult writeSettingsFile();

// Writes [Main] BTaddr alone from BTAddr, at once: the recorder that answered
// is kept even when the program does not end normally.
SettingsFileResult writeBtAddressSetting();
// Writes one key alone, at once (a choice the user made that must outlive a
// crash); the rest of the file is left as it is.
SettingsFileResult writeOneSetting(QStringView section, QStringView key, const QString &value);

} // namespace sirmon
