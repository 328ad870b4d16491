/*
 * Probes a serial line for a Lode or an Ergoline P10 ergometer. The probe takes over the line's
 * data-ready callback, so each incoming chunk reaches dataAvailable, which fills a capped buffer
 * and logs the bytes. Every question goes through exchange: stale input is dropped, the buffer
 * emptied, the command written and messages pumped for a fixed time before the buffer is judged.
 * test tries one port twice; scan tries every port and, for a Lode, every address on it, reporting
 * the find after the loop.
 */
#include "mainwin/ergoprobe.h"

#include "core/outputmodule.h"
#include "core/pumpwait.h"
#include "core/texttables.h"

namespace sirmon {

namespace {

const QString SeparatorLine(22, QLatin1Char('='));

int wholeNumber(const QByteArray &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : -1;
}

} // namespace

LodeAnswer parseLodeAnswer(const QByteArray &reply)
{
    QByteArray text = reply;
    // Trailing CR and LF are cut so that the state part parses as a whole number: "12,3\r" gives
    // address 12 and state 3.
    while (text.endsWith('\r') || text.endsWith('\n'))
        text.chop(1);
    const qsizetype comma = text.indexOf(',');
    if (comma < 0)
        return {};
    return {wholeNumber(text.left(comma)), wholeNumber(text.mid(comma + 1))};
}

QString lodeStateName(int state)
{
    static const char *const names[] = {"start menu",       "menu",    "select protocol", "program protocol",
                                        "delete protocol",  "not used", "system parameters", "manual",
                                        "terminal",         "analog"};
    if (state < 0 || state > 9)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[state]);
}

QStringList receiveLogLines(const QByteArray &bytes)
{
    QStringList lines;
    // Ten bytes, for example, give two lines of 8 and 2 bytes, each byte as two upper-case hex
    // digits separated by blanks.
    for (qsizetype i = 0; i < bytes.size(); i += 8)
        lines << QStringLiteral("recvd: ") + QString::fromLatin1(bytes.mid(i, 8).toHex(' ').toUpper());
    return lines;
}

ErgoProbe::ErgoProbe(ErgoLine &line) : m_line(line)
{
    m_line.onDataReady = [this] { dataAvailable(); };
}

ErgoProbe::~ErgoProbe()
{
    // The callback captures this probe, so it is cleared before the line can call it again.
    m_line.onDataReady = nullptr;
    m_line.close();
}

void ErgoProbe::note(const QString &line)
{
    if (log)
        log(line);
}

void ErgoProbe::dataAvailable()
{
    const QByteArray bytes = m_line.read(m_line.bytesAvailable());
    if (bytes.isEmpty())
        return;
    // Only up to bufferRoom bytes are kept: with 1,000 held, 50 new bytes keep 23, yet all 50 are
    // logged.
    m_buffer.append(bytes.left(std::max<qsizetype>(0, bufferRoom - m_buffer.size())));
    for (const QString &line : receiveLogLines(bytes))
        note(line);
}

bool ErgoProbe::open(int n, int baud)
{
    m_buffer.clear();
    // Without a portName function no port opens, and every attempt fails.
    return portName && m_line.open(portName(n), baud);
}

void ErgoProbe::exchange(const QByteArray &command, int waitMs)
{
    // Whatever came before the question is no answer to it.
    if (m_line.bytesAvailable() > 0)
        m_line.read(m_line.bytesAvailable());
    m_buffer.clear();
    m_line.write(command);
    pumpFor(waitMs);
    // Bytes the notice has not yet brought in count too.
    if (m_line.bytesAvailable() > 0)
        dataAvailable();
}

bool ErgoProbe::lodeAttempt(int n, int baud, int id, QString *text)
{
    if (!open(n, baud))
        return false;
    exchange(QByteArray::number(id) + ",RS\r", times.lodeReplyMs);
    // Only a complete reply ending in CR, with both parts numbers and the asked address, counts;
    // otherwise test may try once more.
    if (!m_buffer.endsWith('\r'))
        return false;
    const LodeAnswer a = parseLodeAnswer(m_buffer);
    if (a.address == -1 || a.state == -1 || a.address != id)
        return false;
    *text = QStringLiteral("ID:%1:   ").arg(a.address) + MessageTable[MessageId::Done];
    return true;
}

bool ErgoProbe::p10Attempt(int n, QString *text)
{
    if (!open(n, 4800))
        return false;
    exchange("I\r", times.p10ReplyMs);
    // The version text runs from the first 'V' to the end of the buffer, its CR included.
    const qsizetype v = m_buffer.indexOf('V');
    if (!m_buffer.endsWith('\r') || v < 0)
        return false;
    *text = QStringLiteral("Ergoline SW ") + QString::fromLatin1(m_buffer.mid(v)) + QStringLiteral(":   ")
            + MessageTable[MessageId::Done];
    return true;
}

ErgoTestResult ErgoProbe::test(int kind, int n, int id, OutputModule *module)
{
    if (kind == ErgoX1) {
        // The key-driven kind needs no serial line: the module's init alone decides.
        if (module && module->init())
            return {ErgoTestResult::Success, MessageTable[MessageId::Done]};
        return {ErgoTestResult::Failure, {}};
    }
    if (kind != ErgoLode && kind != ErgoLode38K4 && kind != ErgoP10)
        return {};
    const int baud = kind == ErgoLode38K4 ? 38400 : 9600;
    // The port is closed after each attempt, so the second try opens a fresh line.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString text;
        const bool ok = kind == ErgoP10 ? p10Attempt(n, &text) : lodeAttempt(n, baud, id, &text);
        m_line.close();
        if (ok)
            return {ErgoTestResult::Success, text};
    }
    return {ErgoTestResult::Failure, {}};
}

ErgoScanResult ErgoProbe::scan(int kind)
{
    if (kind == ErgoLode || kind == ErgoLode38K4)
        return scanLode(kind == ErgoLode38K4 ? 38400 : 9600);
    if (kind == ErgoP10)
        return scanP10();
    return {};
}

ErgoScanResult ErgoProbe::scanLode(int baud)
{
    ErgoScanResult result;
    int foundState = -1;
    note(QStringLiteral("RS232: %1,8,N,1").arg(baud));
    for (int n = 1; n <= times.portCount; ++n) {
        note(QStringLiteral("Trying port COM%1").arg(n));
        if (!open(n, baud)) {
            note(QStringLiteral("Error opening port"));
            note(SeparatorLine);
            continue;
        }
        note(QStringLiteral("Port opened"));
        note(QStringLiteral("Sending status request"));
        // Every address is asked even after a find, so a later answering address, or a later port,
        // replaces the result: the last one found is reported.
        for (int address = times.firstAddress; address <= times.lastAddress; ++address) {
            exchange(QByteArray::number(address) + ",RS\r", times.scanReplyMs);
            if (!m_buffer.endsWith('\r') || !m_buffer.contains(',')) {
                note(QStringLiteral("No answer, id=%1").arg(address));
                continue;
            }
            const LodeAnswer a = parseLodeAnswer(m_buffer);
            // Answers from another address or without a usable state are logged and skipped.
            if (a.address != address || a.state < 0) {
                note(QStringLiteral("id=%1  state=%2").arg(a.address).arg(a.state));
                continue;
            }
            note(QStringLiteral("FOUND ID:%1   STATE:%2").arg(a.address).arg(a.state));
            result = {true, n, a.address};
            foundState = a.state;
        }
        note(SeparatorLine);
        m_line.close();
    }
    if (result.found) {
        note(QStringLiteral("Found lode ergometer"));
        note(QStringLiteral("Port     : COM%1").arg(result.port));
        note(QStringLiteral("Device ID: %1").arg(result.address));
        note(QStringLiteral("In state ") + lodeStateName(foundState));
    }
    return result;
}

ErgoScanResult ErgoProbe::scanP10()
{
    ErgoScanResult result;
    note(QStringLiteral("RS232: 4800,8,N,1"));
    for (int n = 1; n <= times.portCount; ++n) {
        note(QStringLiteral("Trying port COM%1").arg(n));
        if (!open(n, 4800)) {
            note(QStringLiteral("Error opening port"));
            note(SeparatorLine);
            continue;
        }
        note(QStringLiteral("Port opened"));
        exchange("I\r", times.scanReplyMs);
        // As in the Lode scan, a later answering port replaces an earlier one.
        if (m_buffer.endsWith('\r') && m_buffer.contains('V'))
            result = {true, n, 0};
        else
            note(QStringLiteral("No answer"));
        note(SeparatorLine);
        m_line.close();
    }
    if (result.found) {
        note(QStringLiteral("Found Ergoline P10 ergometer"));
        note(QStringLiteral("Port     : COM%1").arg(result.port));
    }
    return result;
}

} // namespace sirmon
