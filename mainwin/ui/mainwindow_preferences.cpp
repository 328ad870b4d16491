// The preferences: the dialog filled from the settings globals, shown, and
// copied back with its effects on this window; the link reset of the
// preferences button.
#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"
#include "mainwin/preferences.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/preferencesdialog.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

namespace sirmon {

namespace {

bool withoutTypeSwitch(int deviceType)
{
    return deviceType == 2 || deviceType == 4 || deviceType == 5 || deviceType == 7;
}

} // namespace

void MainWindow::showPreferences()
{
    // The GDT wait is over for good once the settings are opened.
    gdtTimer->stop();

    PreferencesContext context;
    context.bluetooth = linkOpener().bluetoothApi();
    context.outputModule = &ergo().module();
    context.deviceType = linkOpener().deviceType;
    context.ergoDevice = ergo().control().devicePath;
    context.irPort = linkOpener().irPort;
    PreferencesDialog dlg(preferencesSeams, context, this);
    dlg.loadFromGlobals(m_gdtAnswerMode);
    const int result = preferencesSeams.run ? preferencesSeams.run(dlg) : dlg.exec();
    if (result != DialogResult::Ok)
        return;

    dlg.storeToGlobals();
    m_gdtAnswerMode = dlg.chosenGdtAnswerMode();
    // A printer that is not there leaves the report printer unchosen, silently.
    PrinterIndex = dlg.printerListIndex();
    const QString printer = dlg.printerListName();
    if (PrinterIndex < 0 || printer.isEmpty())
        PrinterIndex = -1;
    else
        setReportPrinterName(printer);
    serverMeasurementButton->setVisible(ServerMode);
    uploadToServerAction->setVisible(ServerMode);
    m_patients->setRefreshInterval(RPatInt);
    applyDateFormatCode(dateFormatCodeOfText(dlg.dateFormatCombo->currentText()));
    applyShortDateFormat(this);
    // The rows again in the new date format, rather than an empty list
    // beside its old count.
    m_patients->reloadKeepingPatient();
    if (SelectedLanguage != LanguageIndex) {
        loadLanguage(SelectedLanguage);
        LanguageIndex = SelectedLanguage;
    }
    // Back into the file they came from; the rest is applied either way.
    QString error;
    if (!writeCommentPhrases(dlg.phrasesFile(), dlg.phrases(), &error)) {
        writeDebugLog(QStringLiteral("comment phrases not written to %1: %2").arg(dlg.phrasesFile(), error));
        showMessageDlg(QStringLiteral("%1: %2").arg(dlg.phrasesFile(), error), DialogType::Error, DialogButton::Ok);
    }
    // The infrared port: used from the next open on, and kept.
    if (const QString port = dlg.irPortChoice(); port != linkOpener().irPort) {
        linkOpener().irPort = port;
        const SettingsFileResult r = writeOneSetting(u"COM", u"IrPort", port);
        if (!r.ok)
            writeDebugLog(QStringLiteral("IrPort not written to %1: %2").arg(r.path, r.reason), 0);
    }
    // The ergometer's device is the user's own key: written at once and
    // used from the next connection on.
    if (dlg.chosenErgoDevice() != ergo().control().devicePath) {
        if (const SettingsFileResult r = writeOneSetting(u"ERGO", u"Device", dlg.chosenErgoDevice()); r.ok)
            ergo().control().devicePath = dlg.chosenErgoDevice();
        else
            showMessageDlg(r.reason, DialogType::Error, DialogButton::Ok);
    }
    if (!withoutTypeSwitch(linkOpener().deviceType)) {
        TypeSwitch = dlg.typeSwitchDownChosen() ? 1 : 0;
        TypeSwitchDown = TypeSwitch != 0;
        recorderTypeSwitch->setChecked(TypeSwitch == 1);
    }
}

void MainWindow::preferencesButtonPressed(Qt::MouseButton button, Qt::MouseButtons buttons,
                                        Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers keys = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                                    | Qt::MetaModifier);
    if (button != Qt::RightButton || buttons != Qt::RightButton
        || keys != (Qt::ControlModifier | Qt::AltModifier))
        return;
    RecorderLink &link = linkOpener().link();
    link.recorderStatus.connected = 0;
    link.recorderStatus.streaming = 0;
    link.resetLinkInput();
    showMessageDlg(QStringLiteral("Bluetooth reseted"), DialogType::Information, DialogButton::Ok);
}

} // namespace sirmon
