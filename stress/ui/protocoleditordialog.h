// The stress protocol editor "Ergometria beállításai": chooses, stores and
// deletes the protocols of the settings file and checks the one confirmed
// with OK.
#pragma once
#include "stress/ergoprogram.h"
#include "stress/ergoprogramstore.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace sirmon {

class ProtocolEditorDialog : public QDialog
{
    Q_OBJECT
public:
    // `settingsPath`: the settings file (default: the program's).
    explicit ProtocolEditorDialog(QWidget *parent = nullptr, const QString &settingsPath = QString());

    // The fields as a protocol, and back.
    ErgoProgramFields fields() const;
    void setFields(const ErgoProgramFields &f);
    // The confirmed protocol as the stress test takes it (stPoint in samples,
    // bloodPressureEvery from the choice, whole numbers from checked fields).
    void fillProgram(ErgoProgram &p) const;

    void loadChosenProtocol();
    void saveProtocol();
    void deleteProtocol();
    void confirm();

    ErgoProgramStore &store() { return m_store; }

    QComboBox *protocolBox, *ergometerBox, *stPointBox;
    QLineEdit *nameEdit, *startLoadEdit, *maxLoadEdit, *loadStepEdit, *manualStepEdit, *stageIntervalEdit, *targetHrEdit, *recoveryLoadEdit, *recoveryIntervalEdit;
    QCheckBox *continuousCheck;
    QRadioButton *noBpRadio, *bpEveryStageRadio, *bpEveryMinutesRadio;
    QSpinBox *bpMinutesSpin;
    QPushButton *saveButton, *deleteButton, *okButton, *cancelButton;

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool fieldsAccepted();
    void writeSettings();
    bool fieldsUsable();

    ErgoProgramStore m_store;
    bool m_closed = false;
};

// The start dialog "Terhelés indítása": confirms the start and the ST point.
class StressStartDialog : public QDialog
{
    Q_OBJECT
public:
    // `stpos` in samples (15..35); `stposChanged` gets each new choice at once.
    StressStartDialog(int stpos, std::function<void(int stpos)> stposChanged, QWidget *parent = nullptr);
    QComboBox *stPointBox;
    QPushButton *startButton, *cancelButton;

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::function<void(int)> m_changed;
};

// "Vérnyomásmérés folyamatban!": shown without being modal, on top, centred
// on `centreOn`; deletes itself when closed.
class BloodPressureProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BloodPressureProgressDialog(QWidget *owner, QWidget *centreOn = nullptr);

protected:
    void showEvent(QShowEvent *e) override;
};

} // namespace sirmon
