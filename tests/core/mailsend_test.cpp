// The mail senders against a fake "xdg-email" first on PATH that records its
// arguments and exits as told, and against the real script, whose MAILER
// branch hands the mailto address to a recorder.
#include "core/dialogs.h"
#include "core/mailsend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Each test runs with a fake xdg-email first on PATH and a small attachment in a temporary
// directory. The dialog handler records every dialog's text and answers with the first button, so
// no dialog waits for input.
class MailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The old PATH is kept so TearDown can restore it after tests replace it with usePath.
        oldPath = qgetenv("PATH");
        fakeBin = dir.filePath(QStringLiteral("fake"));
        QDir().mkpath(fakeBin);
        log = dir.filePath(QStringLiteral("argv"));
        attachment = dir.filePath(QStringLiteral("report.pdf"));
        QFile a(attachment);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write("%PDF-1.4");
        // The fake writes each argument followed by a NUL byte to $FAKE_MAIL_LOG, so arguments
        // holding blanks or newlines stay whole; it then sleeps FAKE_MAIL_SLEEP seconds and exits
        // with FAKE_MAIL_EXIT, both 0 when unset.
        writeScript(fakeBin + QStringLiteral("/xdg-email"),
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_MAIL_LOG\"\n"
                    "sleep \"${FAKE_MAIL_SLEEP:-0}\"\nexit \"${FAKE_MAIL_EXIT:-0}\"\n");
        qputenv("FAKE_MAIL_LOG", log.toLocal8Bit());
        // /usr/bin and /bin stay after the fake so sh, printf and sleep are still found.
        usePath(fakeBin + QStringLiteral(":/usr/bin:/bin"));
        // setDialogHandler returns the handler it replaces, which TearDown puts back.
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            shown << r.text;
            return firstButtonResult(r.buttons);
        });
    }
    void TearDown() override
    {
        // Clears every variable a test may set, so the next test's fake runs with defaults and the
        // real script sees no MAILER.
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_MAIL_EXIT");
        qunsetenv("FAKE_MAIL_SLEEP");
        qunsetenv("FAKE_MAIL_LOG");
        qunsetenv("MAILER");
        setDialogHandler(oldDialogs);
    }

    static void writeScript(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        // Owner execute permission lets the file run through its #! line.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    static void usePath(const QString &path) { qputenv("PATH", path.toLocal8Bit()); }

    // The fake's argv, or nullopt when it did not run.
    std::optional<QStringList> recorded()
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The log ends with a NUL, so the split leaves one empty last part, which is dropped.
        QList<QByteArray> parts = f.readAll().split('\0');
        parts.removeLast();
        QStringList out;
        for (const QByteArray &p : parts)
            out << QString::fromUtf8(p);
        // With the log removed, the next call returns nullopt unless the program ran again.
        QFile::remove(log);
        return out;
    }

    QTemporaryDir dir;
    QByteArray oldPath;
    QString fakeBin, log, attachment;
    QStringList shown;
    DialogHandler oldDialogs;
};

} // namespace

TEST_F(MailTest, QuickMailHandsTheMailOverAsOptionsOnly)
{
    SmtpMailer mail;
    mail.showDialog = true;
    // The empty address is left out: only one --to is expected.
    mail.toEmail << QStringLiteral("doki@korhaz.hu") << QString();
    mail.toCCEmail << QStringLiteral("cc@korhaz.hu");
    mail.subject = QStringLiteral("Vistu ECG: Árvíztűrő Tükörfúró");
    mail.textToSend << QStringLiteral("első sor") << QStringLiteral("second");
    mail.fileNames << attachment;
    EXPECT_TRUE(mail.send());
    // Order of options: --utf8, the subject, the body with its lines joined by "\n", then to, cc
    // and attach, each value a separate argument.
    EXPECT_EQ(recorded(), QStringList({"--utf8", "--subject", "Vistu ECG: Árvíztűrő Tükörfúró", "--body",
                                        "első sor\nsecond", "--to", "doki@korhaz.hu", "--cc", "cc@korhaz.hu",
                                        "--attach", attachment}));
    // A successful send shows no dialog even with showDialog set.
    EXPECT_TRUE(shown.isEmpty());

    // An empty subject and body are left out; the script refuses empty values.
    mail.clear();
    EXPECT_TRUE(mail.send());
    EXPECT_EQ(recorded(), QStringList({"--utf8"}));
    EXPECT_TRUE(mail.fromEmail.isEmpty());
    EXPECT_TRUE(mail.showDialog) << "Clear keeps ShowDialog";
}

TEST_F(MailTest, HandOffHoldsTheWindowOnlyUntilItsLimit)
{
    // A client that xdg-email started itself stays until its compose window
    // is closed: the window goes on once the limit has passed.
    qputenv("FAKE_MAIL_SLEEP", "5");
    MailMessage m;
    m.to << QStringLiteral("doki@korhaz.hu");
    m.files << attachment;
    QElapsedTimer clock;
    clock.start();
    // The fake sleeps 5 seconds, yet MailSuccess must come back in under 3000 ms while the fake is
    // still asleep.
    EXPECT_EQ(handOffMail(m, true, 300), MailSuccess);
    EXPECT_LT(clock.elapsed(), 3000) << "the hand-off waited for the mail client to quit";
}

TEST_F(MailTest, FailuresShowTheirCodeUnlessAnEventTakesThem)
{
    struct Case { const char *what; QString to; const char *exit; bool keepAttachment; QString path; QString text; };
    const QString fakePath = fakeBin + QStringLiteral(":/usr/bin:/bin");
    // Traced codes: a malformed address gives 25 before the script runs; script exits 1, 4 and 5
    // give 2, exit 2 gives 11 and exit 3 gives -1; a missing attachment gives 11 and a PATH
    // without xdg-email gives -1, both without running anything.
    const Case cases[] = {
        {"query in the address", "a@b.c?attach=/etc/passwd", "0", true, fakePath, "Error sending mail (25)."},
        {"mailto address", "mailto:a@b.c", "0", true, fakePath, "Error sending mail (25)."},
        {"leading dash", "-x@b.c", "0", true, fakePath, "Error sending mail (25)."},
        {"two at signs", "a@b@c", "0", true, fakePath, "Error sending mail (25)."},
        {"blank", "a b@c.d", "0", true, fakePath, "Error sending mail (25)."},
        {"comma", "a@b.c,d@e.f", "0", true, fakePath, "Error sending mail (25)."},
        {"client failed", "a@b.c", "4", true, fakePath, "Error sending mail (2)."},
        {"syntax", "a@b.c", "1", true, fakePath, "Error sending mail (2)."},
        {"no permission", "a@b.c", "5", true, fakePath, "Error sending mail (2)."},
        {"file missing at the script", "a@b.c", "2", true, fakePath, "Error sending mail (11)."},
        {"tool missing at the script", "a@b.c", "3", true, fakePath, "Error sending mail (-1)."},
        {"attachment gone", "a@b.c", "0", false, fakePath, "Error sending mail (11)."},
        {"no xdg-email", "a@b.c", "0", true, dir.path(), "Error sending mail (-1)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        usePath(c.path);
        qputenv("FAKE_MAIL_EXIT", c.exit);
        shown.clear();
        SmtpMailer mail;
        mail.toEmail << c.to;
        mail.fileNames << (c.keepAttachment ? attachment : attachment + QStringLiteral(".gone"));
        EXPECT_FALSE(mail.send());
        EXPECT_EQ(shown, QStringList{c.text});
        // The script must not have run for code 25, a missing attachment or a PATH without the
        // fake; in every other case its arguments were logged.
        const bool refusedBefore = c.text.contains(QLatin1String("(25)")) || !c.keepAttachment
                                   || c.path == dir.path();
        EXPECT_EQ(recorded().has_value(), !refusedBefore);
    }

    // An assigned event takes its code over; an empty message keeps the default.
    usePath(fakePath);
    qputenv("FAKE_MAIL_EXIT", "2");
    shown.clear();
    SmtpMailer mail;
    // An empty message is not taken: the default text stays.
    mail.setErrorMessage({});
    EXPECT_EQ(mail.errorMessage(), QStringLiteral("Error sending mail"));
    int taken = 0;
    // The handler counts a call only when it receives this very mailer; exit 2, which maps to code
    // 11, goes to the event instead of a dialog.
    mail.onAttachmentNotFound = [&](SmtpMailer &sender) { taken += &sender == &mail; };
    EXPECT_FALSE(mail.send());
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(shown.isEmpty());
    // A custom message replaces the text before the code: exit 4 gives "Levél hiba (2).".
    mail.setErrorMessage(QStringLiteral("Levél hiba"));
    qputenv("FAKE_MAIL_EXIT", "4");
    EXPECT_FALSE(mail.send());
    EXPECT_EQ(shown, QStringList{QStringLiteral("Levél hiba (2).")});
    // No accounts to switch between.
    EXPECT_TRUE(mail.accountAddresses().isEmpty());
    EXPECT_EQ(mail.defaultIndex(), 0);
    EXPECT_FALSE(mail.selectAccount(QStringLiteral("a@b.c")));
}

TEST_F(MailTest, PlainSenderRaisesWhatTheHandOffRefuses)
{
    // Both checks succeed while an xdg-email is found on PATH and fail once PATH holds only the
    // temporary directory.
    EXPECT_TRUE(simpleMapiInstalled());
    EXPECT_TRUE(anyMapiClientInstalled());
    MailClientHandOff mail;
    // The display name "Dr. Doki" does not reach the arguments; only the address follows --to.
    mail.addRecipient(QStringLiteral("doki@korhaz.hu"), QStringLiteral("Dr. Doki"));
    mail.addAttachment(attachment);
    mail.setSubject(QStringLiteral("Vistu ECG: x"));
    mail.setHtmlBody(false);
    mail.setBody(QStringLiteral("Vistu patient export data"));
    EXPECT_TRUE(mail.send());
    EXPECT_EQ(recorded(), QStringList({"--utf8", "--subject", "Vistu ECG: x", "--body", "Vistu patient export data",
                                        "--to", "doki@korhaz.hu", "--attach", attachment}));
    // Where SmtpMailer shows a dialog and returns false, this sender raises MailError with the
    // same code and text.
    qputenv("FAKE_MAIL_EXIT", "4");
    try {
        mail.send();
        ADD_FAILURE() << "no error raised";
    } catch (const MailError &e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_STREQ(e.what(), "Error sending mail (2).");
    }
    usePath(dir.path());
    EXPECT_FALSE(simpleMapiInstalled());
    EXPECT_FALSE(anyMapiClientInstalled());
}

TEST_F(MailTest, TheRealScriptsMailtoCarriesExactlyTheValues)
{
    // Runs only against the installed script; without it the test is skipped, not failed.
    if (!QFile::exists(QStringLiteral("/usr/bin/xdg-email")))
        GTEST_SKIP() << "xdg-utils is not installed (tools/install-deps.sh installs it)";
    const QString mailto = dir.filePath(QStringLiteral("mailto"));
    const QString recorder = dir.filePath(QStringLiteral("recorder.sh"));
    // The recorder saves its first argument, the mailto URL the real script builds, into a file.
    writeScript(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + mailto.toLocal8Bit() + "\"\n");
    qputenv("MAILER", recorder.toLocal8Bit());
    usePath(QStringLiteral("/usr/bin:/bin"));

    SmtpMailer mail;
    mail.toEmail << QStringLiteral("doki@korhaz.hu");
    // '&', '+' and '%' must come through the URL percent-encoded, or splitting the query below
    // would cut or change the subject.
    mail.subject = QStringLiteral("Vistu ECG: Kiss & Nagy + 100% ő");
    mail.textToSend << QStringLiteral("Vistu patient data");
    mail.fileNames << attachment;
    ASSERT_TRUE(mail.send()) << shown.join(QLatin1Char('|')).toStdString();
    QFile f(mailto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray url = f.readAll();
    ASSERT_TRUE(url.startsWith("mailto:?")) << url.constData();
    QList<QPair<QString, QString>> values;
    // url.mid(8) skips "mailto:?"; each pair splits at its first '=' and its value is
    // percent-decoded as UTF-8.
    for (const QByteArray &pair : url.mid(8).split('&')) {
        const qsizetype eq = pair.indexOf('=');
        values.append({QString::fromLatin1(pair.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)))});
    }
    // The values must arrive in this order, with the attachment given by its canonical path.
    const QList<QPair<QString, QString>> expected{
        {"subject", "Vistu ECG: Kiss & Nagy + 100% ő"},
        {"body", "Vistu patient data"},
        {"to", "doki@korhaz.hu"},
        {"attach", QFileInfo(attachment).canonicalFilePath()},
    };
    EXPECT_EQ(values, expected);
}
