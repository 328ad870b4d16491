// The main window's side of the stress test: the host the stress feature
// reaches the window through, with the hosts of its store and its review, and
// the feature itself.
#pragma once
#include "core/settingsglobals.h"
#include "mainwin/ui/mainwindowstressstore.h"
#include "mainwin/ui/nullabledate.h"
#include "stress/stressreviewhost.h"
#include "stress/ui/stressfeature.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>

namespace sirmon {

class MainWindowStressReview : public StressReviewHost
{
public:
    explicit MainWindowStressReview(MainWindow &form) : m_form(form) {}

    Database &database() override { return *appDatabase; }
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
    MainWindow &m_form;
};

class MainWindowStress : public StressFeatureHost
{
public:
    // Makes the feature, which registers its entries with `form`.
    explicit MainWindowStress(MainWindow &form);

    StressFeature &feature() { return m_feature; }

    bool refuseWhileBusy() override;
    LinkOpener &linkOpener() override;
    DeviceOperations &deviceOperations() override;
    RecorderWindowEffects &recorderEffects() override;
    ErgometerDriver &ergometer() override;
    void ergometerConnected(bool connected) override;
    void closeErgometerPort() override;
    QDateTime now() const override;
    QDate patientBirthDate() const override;
    QString patientTitle() const override;
    StressStoreHost &storeHost() override { return m_store; }
    StressReviewHost &reviewHost() override { return m_review; }
    void stressTestEnded() override;

private:
    MainWindow &m_form;
    MainWindowStressStore m_store;
    MainWindowStressReview m_review;
    StressFeature m_feature;   // last: it registers with the hosts above in place
};

} // namespace sirmon
