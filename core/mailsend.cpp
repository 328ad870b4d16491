/*
 * Hands a prepared mail to the desktop's mail client by running xdg-email with an argument list
 * built from a MailMessage. handOffMail refuses bad recipients and missing attachments before any
 * process starts. It then waits a bounded time with input held and maps the script's exit status
 * to the MailCode values. SmtpMailer and MailClientHandOff both go through handOffMail: the first
 * shows a dialog unless an event handler takes the code, and the second throws MailError.
 */
#include "core/mailsend.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/pumpwait.h"

#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <QStandardPaths>
#include <climits>

namespace sirmon {

namespace {

const QString DefaultErrorMessage = QStringLiteral("Error sending mail");
const QString XdgEmail = QStringLiteral("xdg-email");

// Only trimmed, non-blank entries are kept, so {" a@b ", "  "} gives {"a@b"}.
QStringList present(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

// What "xdg-email"'s exit status means in the senders' codes.
int codeOfExit(int exitCode)
{
    switch (exitCode) {
    case 0:
        return MailSuccess;
    case 2:   // a named file does not exist
        return MailAttachmentNotFound;
    case 3:   // a needed tool is missing
        return MailClientMissing;
    default:  // 1 syntax, 4 the client failed, 5 no permission, anything else
        return MailFailure;
    }
}

} // namespace

bool isPlainMailAddress(const QString &address)
{
    // Exactly one '@' rules out "a@b@c", and a leading '-' could be read by the script as an
    // option.
    if (address.isEmpty() || address.count(QLatin1Char('@')) != 1 || address.startsWith(QLatin1Char('-')))
        return false;
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return false;
    // Characters that could add a header field, a second recipient or quoting are refused outright
    // rather than escaped.
    static const QString forbidden = QStringLiteral("?&,;<>\"'()[]\\");
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || forbidden.contains(c))
            return false;
    }
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Something must stand on both sides of the '@': "@host" has it at 0 and "user@" at size-1,
    // and both are refused.
    return at > 0 && at < address.size() - 1;
}

QStringList xdgEmailArguments(const MailMessage &message)
{
    // Each value follows its option as an argument of its own, so nothing is quoted. Recipient
    // lists pass through present(), but attachments do not.
    QStringList args{QStringLiteral("--utf8")};
    // The script refuses an empty value: an empty subject or body is left out.
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        args << QStringLiteral("--body") << message.body;
    for (const QString &a : present(message.to))
        args << QStringLiteral("--to") << a;
    for (const QString &a : present(message.cc))
        args << QStringLiteral("--cc") << a;
    for (const QString &a : present(message.bcc))
        args << QStringLiteral("--bcc") << a;
    for (const QString &f : message.files)
        args << QStringLiteral("--attach") << f;
    return args;
}

bool mailClientAvailable()
{
    return !QStandardPaths::findExecutable(XdgEmail).isEmpty();
}

int handOffMail(const MailMessage &message, bool /*showDialog*/, int waitMs)
{
    // Blank recipients are skipped before the check, so empty lists never refuse a mail. The first
    // bad address ends the check, and only its first 200 characters are logged.
    for (const QStringList *list : {&message.to, &message.cc, &message.bcc})
        for (const QString &a : present(*list))
            if (!isPlainMailAddress(a)) {
                writeDebugLog(QStringLiteral("mail refused, not a plain address: ") + a.left(200));
                return MailBadRecipient;
            }
    // An attachment must already be a regular file here; a folder or a missing path gives
    // MailAttachmentNotFound before xdg-email runs.
    for (const QString &f : message.files)
        if (!QFileInfo(f).isFile()) {
            writeDebugLog(QStringLiteral("mail refused, attachment missing: ") + f);
            return MailAttachmentNotFound;
        }
    const QString program = QStandardPaths::findExecutable(XdgEmail);
    if (program.isEmpty()) {
        writeDebugLog(QStringLiteral("mail not handed off: xdg-email not found"));
        return MailClientMissing;
    }
    // Owned here until the wait ends; a hand-off still running then owns itself.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(xdgEmailArguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    // A start that does not happen within 10 seconds is reported as no client at all.
    if (!process->waitForStarted(10000)) {
        writeDebugLog(QStringLiteral("xdg-email did not start: ") + process->errorString());
        return MailClientMissing;
    }
    // The script ends once a running client has the mail; a client it starts
    // itself keeps it running while the user writes, and nothing is to be
    // learned from that wait: the window goes on after the limit.
    if (!pumpUntil([&] { return process->state() == QProcess::NotRunning; }, waitMs, PumpInput::Hold)) {
        writeDebugLog(QStringLiteral("xdg-email still runs after %1 ms: the mail client has the mail").arg(waitMs));
        // The process is released from the unique_ptr so it outlives this call, and it deletes
        // itself once the script ends. The mail counts as handed over.
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return MailSuccess;
    }
    // A crash says nothing about the mail, so it maps to the general failure instead of going
    // through codeOfExit.
    if (process->exitStatus() != QProcess::NormalExit) {
        writeDebugLog(QStringLiteral("xdg-email ended abnormally"));
        return MailFailure;
    }
    const int code = codeOfExit(process->exitCode());
    if (code != MailSuccess)
        writeDebugLog(QStringLiteral("xdg-email exit %1").arg(process->exitCode()));
    return code;
}

SmtpMailer::SmtpMailer() : m_errorMessage(DefaultErrorMessage)
{
    readAccounts();
}

void SmtpMailer::setErrorMessage(const QString &text)
{
    m_errorMessage = text.isEmpty() ? DefaultErrorMessage : text;
}

void SmtpMailer::clear()
{
    textToSend.clear();
    fileNames.clear();
    toEmail.clear();
    toCCEmail.clear();
    toBCCEmail.clear();
    subject.clear();
}

bool SmtpMailer::send()
{
    // Body lines are joined with '\n'; an empty textToSend gives an empty body, which
    // xdgEmailArguments leaves out.
    const int code = mapiSendMail(subject, textToSend.join(QLatin1Char('\n')), fileNames, toEmail, toCCEmail,
                                  toBCCEmail, fromEmail);
    if (code == MailSuccess)
        return true;
    // The dialog appears only when no handler took the code. For example, code 11 with
    // onAttachmentNotFound unset shows "Error sending mail (11).".
    if (!handleError(code))
        showMessageDlg(m_errorMessage + QStringLiteral(" (") + QString::number(code) + QStringLiteral(")."),
                       DialogType::Error, DialogButton::Ok);
    return false;
}

int SmtpMailer::mapiSendMail(const QString &subject, const QString &body, const QStringList &files,
                               const QStringList &toList, const QStringList &ccList, const QStringList &bccList,
                               const QString &fromAddress)
{
    // A switch needs a non-empty sender that differs from the default ignoring case, and a
    // selectAccount that succeeds. selectAccount returns false, so restoreAccount is never
    // reached.
    const bool switched = !fromAddress.isEmpty() && fromAddress.toUpper() != m_defaultAddress.toUpper()
                          && selectAccount(fromAddress);
    MailMessage m{subject, body, files, toList, ccList, bccList};
    const int code = handOffMail(m, showDialog);
    if (switched)
        restoreAccount();
    return code;
}

bool SmtpMailer::handleError(int code)
{
    const Event *event = nullptr;
    // Only these six codes can reach a handler, and only a set one. Any other code, or an empty
    // handler, returns false and the dialog is shown.
    switch (code) {
    case MailUserAbort: event = &onUserAbort; break;
    case MailTooManyFiles: event = &onTooManyFiles; break;
    case MailTooManyRecipients: event = &onTooManyRecips; break;
    case MailAttachmentNotFound: event = &onAttachmentNotFound; break;
    case MailAttachmentOpenFailure: event = &onAttachmentOpenFailure; break;
    case MailTextTooLarge: event = &onTextTooLarge; break;
    default: return false;
    }
    if (!*event)
        return false;
    (*event)(*this);
    return true;
}

void SmtpMailer::readAccounts()
{
    m_defaultAccount.clear();
    m_accountAddresses.clear();
    m_defaultAddress.clear();
    m_defaultIndex = 0;
}

bool SmtpMailer::selectAccount(const QString & /*address*/)
{
    return false;
}

void SmtpMailer::restoreAccount() {}

void MailClientHandOff::addRecipient(const QString &address, const QString & /*name*/)
{
    m_message.to << address;
}

bool MailClientHandOff::send()
{
    const int code = handOffMail(m_message, showDialog);
    if (code == MailSuccess)
        return true;
    if (code == MailUserAbort)
        return false;
    // Every other code, bad recipient and missing client included, is raised with its number in
    // the text.
    throw MailError(code, (DefaultErrorMessage + QStringLiteral(" (%1).").arg(code)).toStdString());
}

bool simpleMapiInstalled()
{
    return mailClientAvailable();
}

bool anyMapiClientInstalled()
{
    return mailClientAvailable();
}

} // namespace sirmon
