// The main window's ergometer: its serial port, command link and driver, the
// output module of the key-driven kind with the key thread's stepping, and
// the debug menu's module test items.
#pragma once
#include "core/outputmodule.h"
#include "stress/ergocontrol.h"
#include "stress/ergolink.h"
#include "stress/qt/qtergoport.h"

#include <QObject>
#include <memory>

class QAction;

namespace sirmon {

class MainWindow;

class MainWindowErgo : public QObject
{
    Q_OBJECT
public:
    // Reads the [ERGO] Device and OutputModule keys (read only: the settings
    // writer never touches them) and gives the key thread its stepping.
    explicit MainWindowErgo(MainWindow &form);
    ~MainWindowErgo() override;

    ErgoLink &link() { return m_link; }
    ErgoControl &control() { return m_control; }
    OutputModule &module() { return *m_module; }
    // The key press times of the thread and of the menu items.
    KeyPressTimes keyTimes;

    // The debug menu: "Init EBKD" and the four key presses.
    void initOutputModule();
    void pressKey(int key, int ms);
    QAction *initOutputModuleAction = nullptr;
    QAction *loadUp25Action = nullptr;
    QAction *loadDown25Action = nullptr;
    QAction *loadUp5Action = nullptr;
    QAction *loadDown5Action = nullptr;

private:
    MainWindow &m_form;
    QtErgoPort m_port;
    ErgoLink m_link;
    std::unique_ptr<DlOutputModule> m_module;
    ErgoControl m_control;
};

} // namespace sirmon
