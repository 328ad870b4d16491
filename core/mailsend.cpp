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

bool IsPlainMailAddress(const QString &address)
{
    if (address.isEmpty() || address.count(QLatin1Char('@')) != 1 || address.startsWith(QLatin1Char('-')))
        return false;
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return false;
    static const QString forbidden = QStringLiteral("?&,;<>\"'()[]\\");
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || forbidden.contains(c))
            return false;
    }
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return at > 0 && at < address.size() - 1;
}

QStringList XdgEmailArguments(const MailMessage &message)
{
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

bool MailClientAvailable()
{
    return !QStandardPaths::findExecutable(XdgEmail).isEmpty();
}

int HandOffMail(const MailMessage &message, bool /*showDialog*/, int waitMs)
{
    for (const QStringList *list : {&message.to, &message.cc, &message.bcc})
        for (const QString &a : present(*list))
            if (!IsPlainMailAddress(a)) {
                WriteDebugLog(QStringLiteral("mail refused, not a plain address: ") + a.left(200));
                return MailBadRecipient;
            }
    for (const QString &f : message.files)
        if (!QFileInfo(f).isFile()) {
            WriteDebugLog(QStringLiteral("mail refused, attachment missing: ") + f);
            return MailAttachmentNotFound;
        }
    const QString program = QStandardPaths::findExecutable(XdgEmail);
    if (program.isEmpty()) {
        WriteDebugLog(QStringLiteral("mail not handed off: xdg-email not found"));
        return MailClientMissing;
    }
    // Owned here until the wait ends; a hand-off still running then owns itself.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(XdgEmailArguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(10000)) {
        WriteDebugLog(QStringLiteral("xdg-email did not start: ") + process->errorString());
        return MailClientMissing;
    }
    // The script ends once a running client has the mail; a client it starts
    // itself keeps it running while the user writes, and nothing is to be
    // learned from that wait: the window goes on after the limit.
    if (!pumpUntil([&] { return process->state() == QProcess::NotRunning; }, waitMs, PumpInput::Hold)) {
        WriteDebugLog(QStringLiteral("xdg-email still runs after %1 ms: the mail client has the mail").arg(waitMs));
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        return MailSuccess;
    }
    if (process->exitStatus() != QProcess::NormalExit) {
        WriteDebugLog(QStringLiteral("xdg-email ended abnormally"));
        return MailFailure;
    }
    const int code = codeOfExit(process->exitCode());
    if (code != MailSuccess)
        WriteDebugLog(QStringLiteral("xdg-email exit %1").arg(process->exitCode()));
    return code;
}

SmtpMailer::SmtpMailer() : m_errorMessage(DefaultErrorMessage)
{
    ReadAccounts();
}

void SmtpMailer::setErrorMessage(const QString &text)
{
    m_errorMessage = text.isEmpty() ? DefaultErrorMessage : text;
}

void SmtpMailer::Clear()
{
    TextToSend.clear();
    FileNames.clear();
    ToEmail.clear();
    ToCCEmail.clear();
    ToBCCEmail.clear();
    Subject.clear();
}

bool SmtpMailer::Send()
{
    const int code = MapiSendMail(Subject, TextToSend.join(QLatin1Char('\n')), FileNames, ToEmail, ToCCEmail,
                                  ToBCCEmail, FromEmail);
    if (code == MailSuccess)
        return true;
    if (!HandleError(code))
        ShowMessageDlg(m_errorMessage + QStringLiteral(" (") + QString::number(code) + QStringLiteral(")."),
                       MsgDlgType::Error, mbOK);
    return false;
}

int SmtpMailer::MapiSendMail(const QString &subject, const QString &body, const QStringList &files,
                               const QStringList &toList, const QStringList &ccList, const QStringList &bccList,
                               const QString &fromAddress)
{
    const bool switched = !fromAddress.isEmpty() && fromAddress.toUpper() != m_defaultAddress.toUpper()
                          && SelectAccount(fromAddress);
    MailMessage m{subject, body, files, toList, ccList, bccList};
    const int code = HandOffMail(m, ShowDialog);
    if (switched)
        RestoreAccount();
    return code;
}

bool SmtpMailer::HandleError(int code)
{
    const Event *event = nullptr;
    switch (code) {
    case MailUserAbort: event = &OnUserAbort; break;
    case MailTooManyFiles: event = &OnTooManyFiles; break;
    case MailTooManyRecipients: event = &OnTooManyRecips; break;
    case MailAttachmentNotFound: event = &OnAttachmentNotFound; break;
    case MailAttachmentOpenFailure: event = &OnAttachmentOpenFailure; break;
    case MailTextTooLarge: event = &OnTextTooLarge; break;
    default: return false;
    }
    if (!*event)
        return false;
    (*event)(*this);
    return true;
}

void SmtpMailer::ReadAccounts()
{
    m_defaultAccount.clear();
    m_accountAddresses.clear();
    m_defaultAddress.clear();
    m_defaultIndex = 0;
}

bool SmtpMailer::SelectAccount(const QString & /*address*/)
{
    return false;
}

void SmtpMailer::RestoreAccount() {}

void MailClientHandOff::AddRecipient(const QString &address, const QString & /*name*/)
{
    m_message.to << address;
}

bool MailClientHandOff::Send()
{
    const int code = HandOffMail(m_message, ShowDialog);
    if (code == MailSuccess)
        return true;
    if (code == MailUserAbort)
        return false;
    throw MailError(code, (DefaultErrorMessage + QStringLiteral(" (%1).").arg(code)).toStdString());
}

bool SimpleMapiInstalled()
{
    return MailClientAvailable();
}

bool AnyMapiClientInstalled()
{
    return MailClientAvailable();
}

} // namespace sirmon
