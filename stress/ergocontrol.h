// The ergometer named in the settings, driven through its serial link (Lode,
// Ergoline P10) or through the key thread and the output module (X1).
#pragma once
#include "core/outputmodule.h"
#include "stress/ergolink.h"
#include "stress/stressinterfaces.h"

namespace sirmon {

class ErgometerKeyThread;

class ErgoControl : public ErgometerDriver
{
public:
    // `thread`: the key thread (null: none); `module`: the output module
    // (null: none).
    ErgoControl(ErgoLink &link, OutputModule *module, std::function<ErgometerKeyThread *()> thread);

    // The serial device: the [ERGO] Device key, or /dev/ttyS<ErgoPort - 1>.
    QString portName() const;
    // [ERGO] Device, read once by the owner.
    QString devicePath;
    // The Lode bus address of the test (ErgoId at connection).
    QString address;

    bool initOutputModule() override;
    // The key thread starts from 25 W; the module is asked again first.
    void startMbeeErgometer();
    bool connectErgometer() override;
    void setErgometerLoad(int watts) override;
    void pollErgometer() override;
    void queueStop() override;
    void sendFinal() override;
    void finishCommands() override;
    void closePort() override;
    void clearQueue() override { m_link.clearQueue(); }
    ErgoLinkStatus *comStatus() override { return &m_link.ergoComStatus; }
    ErgoLink *ergoLink() override { return &m_link; }

private:
    bool connectLode(int baud);
    bool connectP10();
    // Asks for the identification and waits at most 450 ms for it.
    void waitForId(const std::function<void()> &ask);
    // A direct command, then the pause the ergometer needs between commands.
    void sendPaced(const QByteArray &command);

    ErgoLink &m_link;
    OutputModule *m_module;
    std::function<ErgometerKeyThread *()> m_thread;
};

} // namespace sirmon
