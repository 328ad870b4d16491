// "Vistu szoftverfrissítés": the module files of a firmware update, its two
// progress bars and its log. The update itself is FirmwareUpdate.
#pragma once
#include "mainwin/ui/smalldialog.h"
#include "recorder/firmwareupdate.h"

#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace sirmon {

class FirmwareUpdateDialog : public SmallDialog, public FirmwareHost
{
    Q_OBJECT
public:
    explicit FirmwareUpdateDialog(LinkOpener &opener, QWidget *parent = nullptr);

    QPushButton *openButton = nullptr;
    QPushButton *writeButton = nullptr;
    QPushButton *exitButton = nullptr;
    QPlainTextEdit *modulesEdit = nullptr;   // one module path a line
    QProgressBar *currentBar = nullptr;
    QProgressBar *totalBar = nullptr;
    QListWidget *logList = nullptr;

    // The open dialog's choice (several files); unset: the file dialog.
    std::function<QStringList()> chooseModuleFiles;

    void chooseModules();
    void writeModules();
    void showFlashProgress(int percent);
    FirmwareUpdate &update() { return m_update; }
    // The log as written, tags included.
    QStringList logLines() const;

    // FirmwareHost
    void logAdd(const QString &line) override;
    void logBoldLast() override;
    void logRedLast() override;
    void logClear() override;
    void barsStart(int modules) override;
    void currentBarReset() override;
    void postProgress(int percent) override;
    void setBusyCursor(bool busy) override;

    // Leaving while the update runs stops it between blocks; the window
    // closes once the update has ended.
    void done(int r) override;

protected:
    bool event(QEvent *e) override;

private:
    FirmwareUpdate m_update;
    bool m_busyCursor = false;
    bool m_leaveAfterUpdate = false;
};

} // namespace sirmon
