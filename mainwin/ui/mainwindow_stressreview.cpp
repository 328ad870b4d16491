// The review of a stored stress test from the recording list: the row read,
// its records decoded (a damaged record is named with its offset and opens
// nothing), then the review window run modally with the main window as its
// host.
#include "core/datefmt.h"
#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/dbsql.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "mainwin/ui/languagetemplate.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/nullabledate.h"
#include "stress/stressreviewhost.h"
#include "stress/ui/stressreviewwindow.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <memory>

namespace sirmon {

namespace {

// Reads every patient and GDT value straight from the main window's fields and members on each
// call, so a review shows what the form holds at that moment, not a copy taken when the review
// opened.
class MainWindowStressReview : public StressReviewHost
{
public:
    explicit MainWindowStressReview(MainWindow &form) : m_form(form) {}

    Database &database() override { return *appDatabase; }
    QString patientName() const override { return m_form.nameEdit->text(); }
    QString patientFirstName() const override { return m_form.firstNameEdit->text(); }
    double patientWeight() const override { return m_form.weightEdit->value(); }
    // An empty birth date field gives an invalid date rather than its lowest date.
    QDate patientBirthDate() const override { return nullableDate(m_form.birthDateEdit); }
    QString doctorName() const override { return m_form.doctorEdit->text(); }
    QString diagnosis() const override { return m_form.anamnesisEdit->toPlainText(); }
    QString doctorAddress() const override { return DoctorAddress; }
    qint32 viewedEcgCode() const override { return m_form.m_viewedEcgCode; }
    bool gdtMode() const override { return m_form.m_gdtMode; }
    int gdtAnswerMode() const override { return m_form.m_gdtAnswerMode; }
    bool gdtAnswerStarted() const override { return m_form.m_gdtAnswerStarted; }
    QString gdtAnswerFile() const override { return m_form.m_gdtAnswerFile; }
    bool appendGdtAnswerBlock(const QList<GdtLine> &block) override
    {
        return m_form.appendGdtAnswerBlock(block, true);
    }

private:
    MainWindow &m_form;
};

// The review window owning the host it is given: the host exists first.
struct HostOfReview
{
    std::unique_ptr<MainWindowStressReview> ownHost;
};
// HostOfReview is listed as the first base, so its host is built before StressReviewWindow
// receives a reference to it, and it is destroyed only after the window part is gone.
class OwnHostReview : private HostOfReview, public StressReviewWindow
{
public:
    explicit OwnHostReview(MainWindow &main)
        : HostOfReview{std::make_unique<MainWindowStressReview>(main)}, StressReviewWindow(*ownHost, &main)
    {
    }
};

} // namespace

TemplateWindow stressReviewTemplateWindow(MainWindow &main)
{
    return {new OwnHostReview(main), true};
}

void MainWindow::openExerciseRecording(qint32 code)
{
    QDateTime recorded;
    QString comment;
    QByteArray blob;
    try {
        QSqlQuery q = appDatabase->setSql(dbsql::OneEcg);
        setParamInteger(q, QStringLiteral(":acode"), FieldType::Integer, code);
        appDatabase->openQuery(q);
        // If there is no row for the code, nothing is opened and nothing is said.
        if (!q.isValid())
            return;
        recorded = storedRecordingTime(q.value(QStringLiteral("EKGDATE")));
        comment = memoText(q.value(QStringLiteral("COMMENT")));
        blob = q.value(QStringLiteral("EKG")).toByteArray();
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("stress test %1 not read: ").arg(code) + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }

    // The host is declared before the window so that it outlives it, because locals are destroyed
    // in reverse order.
    MainWindowStressReview host(*this);
    auto form = std::make_unique<StressReviewWindow>(host, this);
    // For a patient Kiss Anna, the title becomes the results text, then "Kiss Anna (", the
    // recording time and ")". The name fields are trimmed first.
    const QString caption = MessageTable[MessageId::ErgometryResults] + nameEdit->text().trimmed() + QLatin1Char(' ')
                            + firstNameEdit->text().trimmed() + QStringLiteral(" (") + formatDateTimeStr(recorded)
                            + QLatin1Char(')');
    form->setWindowTitle(caption);
    form->opinionEdit->setPlainText(comment);
    // A record from another site's archive is outside input: a damaged one
    // is named with its offset and opens nothing.
    const StressReview::OpenResult opened = form->review.open(blob, ProgramDir, [] {
        showMessageDlg(QStringLiteral("ERGOV1F!!!"), DialogType::Error, DialogButton::Ok);
    });
    // A failed open is logged and shown with its error text, and the method ends here, before any
    // record is decoded.
    if (!opened.ok) {
        writeDebugLog(QStringLiteral("stress test %1 not shown: ").arg(code) + opened.error);
        showMessageDlg(QStringLiteral("A terheléses vizsgálat (%1) nem olvasható: ").arg(code) + opened.error,
                       DialogType::Error, DialogButton::Ok);
        return;
    }
    form->decodeRecords();
    // Both are optional hooks: when set, prepare sees the window before it runs, and runModal
    // takes the place of exec.
    if (reviewSeams.prepare)
        reviewSeams.prepare(*form);
    if (stressSeams.runModal)
        stressSeams.runModal(*form);
    else
        form->exec();
}

} // namespace sirmon
