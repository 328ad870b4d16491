// The two mail senders: a prepared mail (recipients, subject, body, attached
// files) is handed to the user's own mail client, which composes and delivers
// it. The hand-off is the desktop's "xdg-email"; its outcome is told in the
// result codes mail clients have long used, so both senders keep them.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace sirmon {

enum MailCode : int
{
    MailSuccess = 0,
    MailUserAbort = 1,
    MailFailure = 2,
    MailTooManyFiles = 9,
    MailTooManyRecipients = 10,
    MailAttachmentNotFound = 11,
    MailAttachmentOpenFailure = 12,
    MailTextTooLarge = 18,
    MailBadRecipient = 25,
    MailClientMissing = -1,
};

struct MailMessage
{
    QString subject;
    QString body;
    QStringList files;   // full paths
    QStringList to;
    QStringList cc;
    QStringList bcc;
};

// An address that can only be an address: one '@', no blank, control
// character or character that would add a header or a recipient, no
// leading '-' and no "mailto:".
bool isPlainMailAddress(const QString &address);

// The argument list of "xdg-email" for `message` (never run through a shell).
QStringList xdgEmailArguments(const MailMessage &message);

// How long the hand-off holds the window's input at most.
constexpr int MailHandOffMs = 10000;

// Hands `message` to the mail client and waits (windows painting, input held)
// until the hand-off returns, or `waitMs` at most: where "xdg-email" runs a
// client that stays until its compose window is closed, the client has the
// mail by then and goes on alone. A bad address or a missing attachment is
// refused before anything runs. `showDialog` is accepted for the senders'
// sake: the desktop's mail clients always show their compose window.
int handOffMail(const MailMessage &message, bool showDialog, int waitMs = MailHandOffMs);
// The desktop hand-off exists ("xdg-email" on PATH).
bool mailClientAvailable();

// The non-visual sender of the main window's PDF mail. Failures are shown
// with errorMessage and the code unless an event takes the code over.
class SmtpMailer
{
public:
    SmtpMailer();

    QString fromEmail;
    QStringList textToSend;
    QStringList toEmail;
    QString subject;
    QStringList toCCEmail;
    QStringList toBCCEmail;
    QStringList fileNames;
    bool showDialog = false;
    QString errorMessage() const { return m_errorMessage; }
    // An empty text keeps "Error sending mail".
    void setErrorMessage(const QString &text);

    using Event = std::function<void(SmtpMailer &sender)>;
    Event onAttachmentNotFound, onAttachmentOpenFailure, onTooManyFiles, onTooManyRecips, onTextTooLarge,
        onUserAbort;

    bool send();
    // Empties the body, attachments, recipients and subject.
    void clear();
    int mapiSendMail(const QString &subject, const QString &body, const QStringList &files, const QStringList &toList,
                     const QStringList &ccList, const QStringList &bccList, const QString &fromAddress);
    bool handleError(int code);

    // The desktop hand-off has no mail accounts to switch between: the list
    // stays empty, the default index 0, and no switch ever happens.
    void readAccounts();
    bool selectAccount(const QString &address);
    void restoreAccount();
    const QStringList &accountAddresses() const { return m_accountAddresses; }
    int defaultIndex() const { return m_defaultIndex; }
    QString defaultAddress() const { return m_defaultAddress; }

private:
    QString m_errorMessage;
    QString m_defaultAccount;
    QStringList m_accountAddresses;
    QString m_defaultAddress;
    int m_defaultIndex = 0;
};

// What the archive mail's sender raises when the hand-off fails.
class MailError : public std::runtime_error
{
public:
    MailError(int code, const std::string &text) : std::runtime_error(text), code(code) {}
    int code;
};

// The plain sender of the archive mail.
class MailClientHandOff
{
public:
    MailClientHandOff() = default;
    virtual ~MailClientHandOff() = default;

    bool showDialog = true;
    // True when the mail went to the client; false when the user cancelled.
    // Any other failure raises MailError.
    virtual bool send();
    void execute() { send(); }
    void setBody(const QString &text) { m_message.body = text; }
    void setSubject(const QString &text) { m_message.subject = text; }
    // The hand-off carries plain text only; the flag is kept for the callers.
    void setHtmlBody(bool html) { m_html = html; }
    void addAttachment(const QString &fileName) { m_message.files << fileName; }
    // The display name cannot travel with a plain address; it is dropped.
    void addRecipient(const QString &address, const QString &name);
    const MailMessage &message() const { return m_message; }

private:
    MailMessage m_message;
    bool m_html = false;
};

bool simpleMapiInstalled();
bool anyMapiClientInstalled();

} // namespace sirmon
