// Where a feature puts its entries in the main window. The window keeps the
// places (its menus and their order, its buttons, the language template's
// order); a feature owns its actions and what they do, and registers them here
// when it is made.
#pragma once
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace sirmon {

class ActionRegistry
{
public:
    // The places a feature's menu entries go.
    enum class MenuPlace {
        // The recorder menu: above its switch-off entry, or after its last.
        RecorderOperations,
        RecorderMenu,
        // The recorder's debug menu, after its last entry.
        RecorderDebugMenu,
    };
    // The window's buttons a feature answers.
    enum class Button {
        StressTest,
        UploadFirmware,
        UploadMedia,
        Realtime,
        ServerMeasurement,
        OlderImport,
        Download,
    };
    // Entries the window's own menus hold, among its other entries in an order
    // the language file keeps; a feature answers them as it answers a button.
    enum class MenuItem {
        MailArchive,
        MailPdf,
        ExportPdf,
        UploadToServer,
        RawExport,
        ScreeningStatistics,
        PatientExport,
        PatientImport,
        ArchiveExport,
        ArchiveRestore,
    };

    // The window that parents the feature's dialogs.
    virtual QWidget *actionParent() = 0;
    // A new entry `text` named `objectName` (its language-file key) at
    // `place`; the feature connects it and may keep it.
    virtual QAction *addMenuItem(MenuPlace place, const QString &text, const char *objectName) = 0;
    // `run` is what a click on `button` does; the window keeps its enabled rules.
    virtual void onButton(Button button, std::function<void()> run) = 0;
    // `run` is what choosing `item` does.
    virtual void onMenuItem(MenuItem item, std::function<void()> run) = 0;
    // How the feature makes its window `name` of the language template, the
    // main window its parent; the template frees it once it has its texts.
    virtual void addTemplateWindow(const QString &name, std::function<QWidget *(QWidget *parent)> make) = 0;

protected:
    ~ActionRegistry() = default;
};

} // namespace sirmon
