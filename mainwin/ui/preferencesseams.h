// What the preferences dialog asks of the machine, replaceable in tests: the
// colour dialog, the printers, the ergometer's ports and waits, the
// administrator lock-out, and the dialog's modal run.
#pragma once
#include "mainwin/ergoprobe.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace sirmon {

class PreferencesDialog;

struct PreferencesSeams
{
    // The colour chosen for a panel holding `current` (Win32 integers);
    // nothing when cancelled. Unset: the system's colour dialog.
    std::function<std::optional<int>(int current)> chooseColor;
    // The system's printer names in their order. Unset: Qt's printer list.
    std::function<QStringList()> printerNames;
    // The device of "COM" + n. Unset: the device chosen for the chosen port,
    // else /dev/ttyS<n - 1>.
    std::function<QString(int n)> ergoPortName;
    // The serial devices offered for the ergometer. Unset: the system's.
    std::function<QStringList()> serialDevices;
    ErgoProbeTimes probeTimes;
    // How long a refused administrator code locks the button.
    int lockoutMs = 30000;
    // Runs the filled dialog modally and returns its modal result. Unset: exec().
    std::function<int(PreferencesDialog &)> run;
};

} // namespace sirmon
