// The preferences' ergometer test and port scan: asks a Lode or an Ergoline
// P10 on a serial line whether it is there, waiting with message handling.
#pragma once
#include "stress/ergoport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace sirmon {

class OutputModule;

// The ergometer list's entries (ErgoType).
enum ErgoKind { ErgoLode = 0, ErgoLode38K4 = 1, ErgoP1 = 2, ErgoP4 = 3, ErgoP10 = 4, ErgoX1 = 5 };

// A Lode's answer "address,state"; a missing comma or a part that is no
// whole number gives -1 for that part (both when the comma is missing).
struct LodeAnswer
{
    int address = -1;
    int state = -1;
};
LodeAnswer parseLodeAnswer(const QByteArray &reply);

// The name of a Lode state 0..9, "unknown" for any other.
QString lodeStateName(int state);

// Bytes as the receive log shows them: "recvd: " and up to 8 bytes in hex a line.
QStringList receiveLogLines(const QByteArray &bytes);

// How long the probe waits, and which addresses and ports a scan tries.
struct ErgoProbeTimes
{
    int lodeReplyMs = 200;
    int p10ReplyMs = 500;
    int scanReplyMs = 200;
    int firstAddress = 1;
    int lastAddress = 99;
    int portCount = 8;
};

struct ErgoTestResult
{
    enum Kind { Nothing, Success, Failure } kind = Nothing;
    QString text;   // for Success: what the information dialog says
};

struct ErgoScanResult
{
    bool found = false;
    int port = 0;      // 1..8
    int address = 0;   // a Lode's answering address
};

class ErgoProbe
{
public:
    // The line is not owned; the probe takes its data-ready notice.
    explicit ErgoProbe(ErgoLine &line);
    ~ErgoProbe();
    ErgoProbe(const ErgoProbe &) = delete;
    ErgoProbe &operator=(const ErgoProbe &) = delete;

    // The device of port "COM" + n (n from 1).
    std::function<QString(int n)> portName;
    // The hidden memo of the dialog: receive log and scan log.
    std::function<void(const QString &line)> log;
    ErgoProbeTimes times;

    // The ergometer test of `kind` on port n with the Lode address `id`; the
    // key-driven kind asks `module` (null: none).
    ErgoTestResult test(int kind, int n, int id, OutputModule *module);
    // The port scan of `kind`; other kinds scan nothing.
    ErgoScanResult scan(int kind);

    // What has come in since the buffer was last emptied (at most 1,023 bytes).
    const QByteArray &received() const { return m_buffer; }
    // Takes what the line has: kept as far as the buffer has room, all logged.
    void dataAvailable();

    static constexpr int bufferRoom = 1023;

private:
    bool open(int n, int baud);
    void exchange(const QByteArray &command, int waitMs);
    bool lodeAttempt(int n, int baud, int id, QString *text);
    bool p10Attempt(int n, QString *text);
    ErgoScanResult scanLode(int baud);
    ErgoScanResult scanP10();
    void note(const QString &line);

    ErgoLine &m_line;
    QByteArray m_buffer;
};

} // namespace sirmon
