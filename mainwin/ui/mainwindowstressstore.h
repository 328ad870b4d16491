// A stress test's storing and review, done in the main window's database,
// recording list, patient fields and GDT answer.
#pragma once
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/nullabledate.h"
#include "stress/stressreviewhost.h"
#include "stress/stressstorehost.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace sirmon {

// One object serves as both the store host and the review host, so storing and reviewing read the
// same main window.
class MainWindowStressStore : public StressStoreHost, public StressReviewHost
{
public:
    explicit MainWindowStressStore(MainWindow &form) : m_form(form) {}

    Database &database() override { return *appDatabase; }
    QDateTime now() const override { return m_form.now(); }
    qint32 patientCode() const override
    {
        // Yields -1 when the code field is not an integer, for example when it is empty or holds
        // "12a"; " 42 " gives 42 after trimming.
        bool ok = false;
        const int code = m_form.patientCodeEdit->text().trimmed().toInt(&ok);
        return ok ? code : -1;
    }
    // Redisplays the selected patient after the stored recordings change.
    void recordingsChanged() override
    {
        // A program that is ending shows nothing anew; its display may be gone.
        if (!programEnding())
            m_form.showSelectedPatient();
    }
    void appendStressGdtAnswer(const QList<GdtLine> &block) override
    {
        // Outside GDT mode, no answer is written at all.
        if (!m_form.m_gdtMode)
            return;
        // The answer mode decides; the length is final after every write.
        m_form.appendGdtAnswerBlock(block, true);
        m_form.patchGdtAnswerLength();
    }

    // These read the form's widgets on each call; an empty birth date gives an invalid date.
    QString patientName() const override { return m_form.nameEdit->text(); }
    QString patientFirstName() const override { return m_form.firstNameEdit->text(); }
    double patientWeight() const override { return m_form.weightEdit->value(); }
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
    // Held by reference, so the main window must outlive this host.
    MainWindow &m_form;
};

} // namespace sirmon
