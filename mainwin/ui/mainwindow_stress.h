// The main window's side of the stress test: the host the stress feature
// reaches the window through, with the host of its store and review, and the
// feature itself.
#pragma once
#include "mainwin/ui/mainwindowstressstore.h"
#include "stress/ui/stressfeature.h"

namespace sirmon {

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
    StressReviewHost &reviewHost() override { return m_store; }
    void stressTestEnded() override;

private:
    MainWindow &m_form;
    MainWindowStressStore m_store;
    StressFeature m_feature;   // last: it registers with the hosts above in place
};

} // namespace sirmon
