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
    // The confirmed protocol as the stress test takes it (STPOS in samples,
    // BP from the choice, whole numbers from checked fields).
    void fillProgram(ErgoProgram &p) const;

    void cb_programokChange();
    void SaveBtnClick();
    void DeleteBtnClick();
    void BitBtn3Click();

    ErgoProgramStore &store() { return m_store; }

    QComboBox *cb_programok, *cb_ergometer, *cb_stpos;
    QLineEdit *e_name, *e_startw, *e_maxw, *e_incw, *e_handincw, *e_interval, *e_szivfreki, *e_Rekr_W, *E_REKR_SEC;
    QCheckBox *cb_cont;
    QRadioButton *rb_BP_no, *rb_bp_every_cicle, *rb_BP_every_x_min;
    QSpinBox *sp_bp_min;
    QPushButton *SaveBtn, *DeleteBtn, *BitBtn3, *BitBtn4;

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool FormCloseQuery();
    void FormClose();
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
    QComboBox *cb_stpos;
    QPushButton *StartBtn, *CancelBtn;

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
