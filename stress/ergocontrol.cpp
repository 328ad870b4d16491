/*
 * Connects the configured ergometer and drives its load, its polling and its shutdown over an
 * ErgoLink. ErgoType picks the protocol: 0 and 1 are addressed commands at 9600 and 38400 baud, 4
 * is single-letter commands at 4800 baud, 5 is an output module with a key thread, and 2 and 3
 * have no data link. connectErgometer sets the link's type and the address that every later
 * addressed command carries, so it runs before the others. closePort flushes the command queue
 * before the port closes.
 */
#include "stress/ergocontrol.h"

#include "core/ergometerkeythread.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"

#include <QElapsedTimer>
#include <algorithm>

namespace sirmon {

ErgoControl::ErgoControl(ErgoLink &link, OutputModule *module, std::function<ErgometerKeyThread *()> thread)
    : m_link(link), m_module(module), m_thread(std::move(thread))
{
}

QString ErgoControl::portName() const
{
    if (!devicePath.isEmpty())
        return devicePath;
    return QStringLiteral("/dev/ttyS") + QString::number(ErgoPort - 1);
}

bool ErgoControl::initOutputModule()
{
    return m_module && m_module->init();
}

void ErgoControl::startMbeeErgometer()
{
    initOutputModule();
    if (ErgometerKeyThread *t = m_thread ? m_thread() : nullptr) {
        t->setCurrentLoad(25);
        t->setTargetLoad(25);
    }
}

void ErgoControl::sendPaced(const QByteArray &command)
{
    m_link.sendErgoCommand(command, false, 1);
    pumpFor(150);
}

void ErgoControl::waitForId(const std::function<void()> &ask)
{
    // The 450 ms count from the question, the pause after its write included.
    QElapsedTimer asked;
    // The clock starts before ask, so the pause after the write counts against the 450 ms; if ask
    // already took that long, the wait is 0.
    asked.start();
    ask();
    pumpUntil([this] { return !m_link.ergoComStatus.id.isEmpty(); }, std::max(0, 450 - int(asked.elapsed())));
}

bool ErgoControl::connectLode(int baud)
{
    if (!m_link.openPort(portName(), baud))
        return false;
    m_link.clearBuffer();
    m_link.ergoComStatus.id.clear();
    const QByteArray id = QByteArray::number(ErgoId);
    waitForId([&] { m_link.sendErgoCommand(id + ",RS\r", true, 3); });
    bool ok = false;
    const int state = m_link.ergoComStatus.id.toInt(&ok);
    // RS must be answered with a non-negative whole number; anything else counts as no ergometer.
    if (!ok || state < 0)
        return false;
    // TR and BM are each sent twice, 150 ms apart, without checking replies; the buffer is cleared
    // afterwards so their replies do not reach later parsing.
    for (const char *code : {",TR\r", ",TR\r", ",BM\r", ",BM\r"})
        sendPaced(id + code);
    m_link.clearBuffer();
    return true;
}

bool ErgoControl::connectP10()
{
    if (!m_link.openPort(portName(), 4800))
        return false;
    m_link.clearBuffer();
    m_link.ergoComStatus.id.clear();
    waitForId([&] { m_link.sendErgoCommand("I\r", true, 2); });
    if (!m_link.ergoComStatus.id.contains(QLatin1Char('V')))
        return false;
    for (const char *command : {"F\r", "A000\r", "L000\r", "W000\r", "s\r"}) {
        sendPaced(command);
        sendPaced(command);
    }
    m_link.clearBuffer();
    return true;
}

bool ErgoControl::connectErgometer()
{
    // Any earlier connection is closed first; the type and the address are set even for types that
    // then fail.
    m_link.port().close();
    m_link.ergoType = ErgoType;
    address = QString::number(ErgoId);
    if (ErgoType == 2 || ErgoType == 3)
        return false;   // no data link: never connected, nothing told
    bool ok = false;
    try {
        switch (ErgoType) {
        case 0: ok = connectLode(9600); break;
        case 1: ok = connectLode(38400); break;
        case 4: ok = connectP10(); break;
        case 5:
            ok = initOutputModule();
            if (ok) {
                startMbeeErgometer();
                startMbeeErgometer();
            }
            break;
        default: break;
        }
    } catch (const std::exception &e) {
        writeDebugLog(QStringLiteral("ergometer connection: ") + QString::fromUtf8(e.what()), 0);
        ok = false;
    }
    if (!ok) {
        m_link.port().close();
        showMessageDlg(MessageTable[MessageId::ErgometerNotConnected], DialogType::Error, DialogButton::Ok);
    }
    return ok;
}

void ErgoControl::setErgometerLoad(int watts)
{
    if ((ErgoType == 0 || ErgoType == 1) && m_link.port().isOpen()) {
        // Queued for up to two sends, for example "<address>,SP75\r" for 75 W.
        m_link.sendErgoCommand(address.toLatin1() + ",SP" + QByteArray::number(watts) + "\r", true, 2);
    } else if (ErgoType == 4 && m_link.port().isOpen()) {
        // Three digits: the ergometer takes 0-999 W; the recorded load stays as set.
        const QByteArray command = "W" + QByteArray::number(std::clamp(watts, 0, 999)).rightJustified(3, '0') + "\r";
        m_link.sendErgoCommand(command, false, 1);
        pumpFor(150);
        m_link.sendErgoCommand(command, false, 1);
    } else if (ErgoType == 5) {
        // Type 5 has no port to check: the key thread gets the target and is woken.
        if (ErgometerKeyThread *t = m_thread ? m_thread() : nullptr) {
            t->setTargetLoad(watts);
            t->wake();
        }
    }
}

void ErgoControl::pollErgometer()
{
    if (!m_link.port().isOpen())
        return;
    // rpm is reset before each request, so the old value is not shown as current when no reply
    // comes.
    m_link.ergoComStatus.rpm = -1;
    if (ErgoType == 0 || ErgoType == 1)
        m_link.sendErgoCommand(address.toLatin1() + ",RM\r", true, 1);
    else if (ErgoType == 4)
        m_link.sendErgoCommand("D\r", false, 1);
}

void ErgoControl::queueStop()
{
    if (ErgoType == 0 || ErgoType == 1 || ErgoType == 4)
        m_link.sendErgoCommand(address.toLatin1() + ",BQ\r", true, 1);
}

void ErgoControl::sendFinal()
{
    if (ErgoType != 4)
        return;
    sendPaced("F\r");
    sendPaced("F\r");
}

void ErgoControl::finishCommands()
{
    // The last command's text is taken before the flush, which may empty the queue; nothing is
    // logged when nothing was pending.
    const QString last = printableErgoText(m_link.lastQueued());
    switch (m_link.flushQueue()) {
    case ErgoLink::FlushOutcome::NothingPending:
        break;
    case ErgoLink::FlushOutcome::Acknowledged:
        writeDebugLog(QStringLiteral("ergometer: last command ") + last + QStringLiteral(" acknowledged before closing"), 0);
        break;
    case ErgoLink::FlushOutcome::GivenUp:
        writeDebugLog(QStringLiteral("ergometer: last command ") + last
                          + QStringLiteral(" not acknowledged after its resends"), 0);
        break;
    case ErgoLink::FlushOutcome::TimedOut:
        writeDebugLog(QStringLiteral("ergometer: %1 commands still pending, the last ").arg(m_link.pending()) + last, 0);
        break;
    }
}

void ErgoControl::closePort()
{
    // The last commands of a test set the load to 0 W: the port stays open
    // until they are answered or given up, never closing on a patient under load.
    finishCommands();
    m_link.port().close();
}

} // namespace sirmon
