// A settings test's surroundings: a program folder of its own with no
// ekg_2.ini, every setting at its default, and the dialogs it shows collected
// (answered OK) instead of shown.
#pragma once
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "tests/support/testenv.h"

#include <QStringList>

class SettingsScratch
{
public:
    SettingsScratch()
    {
        sirmon::ProgramDir = testenv::freshDir() + QLatin1Char('/');
        sirmon::resetSettingsGlobals();
        m_previous = sirmon::setDialogHandler([this](const sirmon::DialogRequest &r) {
            dialogs << r.text;
            return int(sirmon::DialogResult::Ok);
        });
    }
    ~SettingsScratch() { sirmon::setDialogHandler(m_previous); }
    SettingsScratch(const SettingsScratch &) = delete;
    SettingsScratch &operator=(const SettingsScratch &) = delete;

    QStringList dialogs;   // the texts of the dialogs shown, in order

private:
    sirmon::DialogHandler m_previous;
};
