/*
 * Builds three stress dialogs: the protocol editor, the start dialog and the blood-pressure
 * notice. The editor lists the protocols of its ErgoProgramStore by name, copies one into its
 * fields when it is chosen, and writes the fields back on save. OK runs confirm, which hands over
 * to done; done checks the fields with fieldsAccepted before writeSettings stores the window
 * position and the chosen name. fillProgram then turns the field texts into the numbers the test
 * runs on, and both the editor and the start dialog map list index i to an ST point of 15 + 5·i
 * samples.
 */
#include "stress/ui/protocoleditordialog.h"
#include "core/ui/language.h"
#include "core/ui/titlewidth.h"
#include "stress/ui/stresslanguage.h"
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/texttables.h"
#include "core/windowpos.h"
#include "core/ui/named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace sirmon {

namespace {

// Names both the window-position section and the settings-file section whose "Prg" key holds the
// last protocol shown.
const QString EditorSection = QStringLiteral("SetTerh");

// StrToIntDef of the checks: a non-number counts as `def`.
int intOr(const QString &text, int def)
{
    // Blanks around the number are ignored; text that is not a whole number, such as "12a", gives
    // `def`.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

QComboBox *stPointList(QWidget *parent)
{
    // Item i reads ST followed by 2 · (15 + 5 · i) + 10, so the five items read ST40 to ST80;
    // index 2 is 25 samples and reads ST60.
    auto *c = named(new QComboBox(parent), "cb_stpos");
    for (int i = 0; i < 5; ++i)
        c->addItem(QStringLiteral("ST%1").arg(2 * (15 + 5 * i) + 10));
    return c;
}

} // namespace

ProtocolEditorDialog::ProtocolEditorDialog(QWidget *parent, const QString &settingsPath)
    : QDialog(parent), m_store(settingsPath)
{
    setObjectName(QStringLiteral("SetTerhForm"));
    setWindowTitle(QStringLiteral("Ergometria beállításai"));
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    outer->addLayout(form);

    protocolBox = named(new QComboBox(this), "cb_programok");
    form->addRow(QStringLiteral("Programok"), protocolBox);
    nameEdit = named(new QLineEdit(this), "e_name");
    form->addRow(QStringLiteral("Program neve"), nameEdit);
    ergometerBox = named(new QComboBox(this), "cb_ergometer");
    ergometerBox->addItems({QStringLiteral("Lode"), QStringLiteral("Lode 38k4"), QStringLiteral("Ergoline P1"),
                            QStringLiteral("Ergoline P4"), QStringLiteral("Ergoline P10"), QStringLiteral("X1")});
    form->addRow(QStringLiteral("Ergometer"), ergometerBox);
    // Each line edit starts with its default text, which stays when no protocol is loaded.
    auto edit = [&](QLineEdit *&e, const char *name, const char *caption, const char *text) {
        e = named(new QLineEdit(QString::fromUtf8(text), this), name);
        form->addRow(QString::fromUtf8(caption), e);
    };
    edit(startLoadEdit, "e_startw", "Kezdő terhelés (W)", "25");
    edit(maxLoadEdit, "e_maxw", "Maximális terhelés(W)", "100");
    edit(loadStepEdit, "e_incw", "Emelés(W)", "25");
    edit(manualStepEdit, "e_handincw", "Kézi emelés(W)", "5");
    edit(stageIntervalEdit, "e_interval", "Terhelés intervallum(s)", "180");
    continuousCheck = named(new QCheckBox(QStringLiteral("Folytonos terhelésemelés"), this), "cb_cont");
    form->addRow(QString(), continuousCheck);
    edit(targetHrEdit, "e_szivfreki", "Cél szívfrekvencia", "0");
    edit(recoveryLoadEdit, "e_Rekr_W", "'Recovery' terhelés(W)", "25");
    edit(recoveryIntervalEdit, "E_REKR_SEC", "'Recovery' intervallum(s)", "60");
    stPointBox = stPointList(this);
    form->addRow(QStringLiteral("ST pozició"), stPointBox);

    auto *bp = new QGroupBox(QStringLiteral("Automatikus vérnyomásmérés"), this);
    auto *bpRows = new QVBoxLayout(bp);
    noBpRadio = named(new QRadioButton(QStringLiteral("Nincs"), bp), "rb_BP_no");
    bpEveryStageRadio = named(new QRadioButton(QStringLiteral("Terhelési ciklus végén"), bp), "rb_bp_every_cicle");
    bpEveryMinutesRadio = named(new QRadioButton(QStringLiteral("Minden"), bp), "rb_BP_every_x_min");
    // The minutes spin only takes 1 to 50, so a timed choice is never 0, the value fields() uses
    // for no measurement.
    bpMinutesSpin = named(new QSpinBox(bp), "sp_bp_min");
    bpMinutesSpin->setRange(1, 50);
    noBpRadio->setChecked(true);
    bpRows->addWidget(noBpRadio);
    bpRows->addWidget(bpEveryStageRadio);
    auto *every = new QHBoxLayout;
    every->addWidget(bpEveryMinutesRadio);
    every->addWidget(bpMinutesSpin);
    every->addWidget(new QLabel(QStringLiteral("percben"), bp));
    every->addStretch();
    bpRows->addLayout(every);
    outer->addWidget(bp);

    auto *buttons = new QHBoxLayout;
    saveButton = named(new QPushButton(QStringLiteral("Tárol"), this), "SaveBtn");
    deleteButton = named(new QPushButton(QStringLiteral("Töröl"), this), "DeleteBtn");
    okButton = named(new QPushButton(QStringLiteral("OK"), this), "BitBtn3");
    cancelButton = named(new QPushButton(QStringLiteral("Mégsem"), this), "BitBtn4");
    okButton->setDefault(true);
    for (QPushButton *b : {saveButton, deleteButton, okButton, cancelButton})
        buttons->addWidget(b);
    outer->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, &ProtocolEditorDialog::saveProtocol);
    connect(deleteButton, &QPushButton::clicked, this, &ProtocolEditorDialog::deleteProtocol);
    connect(okButton, &QPushButton::clicked, this, &ProtocolEditorDialog::confirm);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    tagStressWindow(this);

    // The protocols of the settings file, the last one chosen shown.
    stPointBox->setCurrentIndex(2);
    protocolBox->addItems(m_store.names());
    const QRect g = geometry();
    // The geometry built so far is the fallback when no position was saved.
    const WindowPos pos = readWindowPos(EditorSection, {g.x(), g.y(), g.width(), g.height()});
    setGeometry(pos.left, pos.top, pos.width, pos.height);
    const QString last = IniFile(m_store.path()).readString(EditorSection, u"Prg", QString());
    ergometerBox->setCurrentIndex(0);
    // A remembered name not in the list, matched exactly and with case, leaves the list without a
    // current item.
    protocolBox->setCurrentIndex(protocolBox->findText(last, Qt::MatchExactly | Qt::MatchCaseSensitive));
    loadChosenProtocol();
    // activated fires only on the user's choice, not on the setCurrentIndex calls made here or in
    // saveProtocol.
    connect(protocolBox, &QComboBox::activated, this, [this] { loadChosenProtocol(); });
}

ErgoProgramFields ProtocolEditorDialog::fields() const
{
    ErgoProgramFields f;
    f.name = nameEdit->text();
    // The ergometer is kept as its list index, in the order the items were added above.
    f.Ergometer = ergometerBox->currentIndex();
    f.loadStart = startLoadEdit->text();
    f.loadMax = maxLoadEdit->text();
    f.loadIncrement = loadStepEdit->text();
    f.loadHandIncrement = manualStepEdit->text();
    f.loadInterval = stageIntervalEdit->text();
    f.continuousLoad = continuousCheck->isChecked();
    f.recoveryLoad = recoveryLoadEdit->text();
    f.recoveryInterval = recoveryIntervalEdit->text();
    f.stPoint = stPointBox->currentIndex();
    // One number stands for the three radio buttons: -1 for the end of every stage, the spin's
    // minutes for the timed choice, and 0 for none.
    f.bloodPressureEvery = bpEveryStageRadio->isChecked() ? -1 : bpEveryMinutesRadio->isChecked() ? bpMinutesSpin->value() : 0;
    return f;
}

void ProtocolEditorDialog::setFields(const ErgoProgramFields &f)
{
    nameEdit->setText(f.name);
    ergometerBox->setCurrentIndex(f.Ergometer);
    startLoadEdit->setText(f.loadStart);
    maxLoadEdit->setText(f.loadMax);
    loadStepEdit->setText(f.loadIncrement);
    manualStepEdit->setText(f.loadHandIncrement);
    stageIntervalEdit->setText(f.loadInterval);
    recoveryLoadEdit->setText(f.recoveryLoad);
    recoveryIntervalEdit->setText(f.recoveryInterval);
    continuousCheck->setChecked(f.continuousLoad);
    stPointBox->setCurrentIndex(f.stPoint);
    // The inverse of fields(): the spin keeps its value unless the protocol has a positive minute
    // count.
    if (f.bloodPressureEvery == 0) {
        noBpRadio->setChecked(true);
    } else if (f.bloodPressureEvery < 0) {
        bpEveryStageRadio->setChecked(true);
    } else {
        bpEveryMinutesRadio->setChecked(true);
        bpMinutesSpin->setValue(f.bloodPressureEvery);
    }
}

void ProtocolEditorDialog::fillProgram(ErgoProgram &p) const
{
    // The name is cut to 40 characters; every number comes from QString::toInt, so a field that is
    // not a whole number becomes 0.
    p.name = nameEdit->text().left(40);
    p.loadStart = startLoadEdit->text().trimmed().toInt();
    p.loadMax = maxLoadEdit->text().trimmed().toInt();
    p.loadIncrement = loadStepEdit->text().trimmed().toInt();
    p.loadHandIncrement = manualStepEdit->text().trimmed().toInt();
    // One field feeds both the load interval and the stage interval.
    p.loadInterval = p.stageInterval = stageIntervalEdit->text().trimmed().toInt();
    p.continuousLoad = continuousCheck->isChecked();
    p.targetHr = targetHrEdit->text().trimmed().toInt();
    p.recoveryLoad = recoveryLoadEdit->text().trimmed().toInt();
    p.recoveryInterval = recoveryIntervalEdit->text().trimmed().toInt();
    // A list with no current item counts as index 0, which is 15 samples; index 3 gives 30.
    p.stPoint = 15 + 5 * std::max(0, stPointBox->currentIndex());
    p.bloodPressureEvery = fields().bloodPressureEvery;
}

void ProtocolEditorDialog::loadChosenProtocol()
{
    // The section is looked up by the shown name; when the store loads nothing, the fields keep
    // what they held.
    const std::optional<ErgoProgramFields> f = m_store.load(m_store.findProgramSection(protocolBox->currentText()));
    if (f)
        setFields(*f);
}

bool ProtocolEditorDialog::fieldsUsable()
{
    // The one problem checkProgramFields reports is shown.
    if (const std::optional<FieldProblem> p = checkProgramFields(fields())) {
        showMessageDlg(p->message(), DialogType::Error, DialogButton::Ok);
        return false;
    }
    return true;
}

void ProtocolEditorDialog::saveProtocol()
{
    const QString name = nameEdit->text().trimmed();
    // The trimmed name is put back, so the list, the store and the edit hold the same text.
    nameEdit->setText(name);
    if (name.isEmpty()) {
        showMessageDlg(MessageTable[MessageId::ProgramNameRequired], DialogType::Error, DialogButton::Ok);
        return;
    }
    // Nothing is written unless every number can be stored.
    if (!fieldsUsable())
        return;
    QString section = m_store.findProgramSection(name);
    int n = m_store.count();
    // An existing name overwrites its own section after a yes and keeps the count. A new name gets
    // the next section: with three stored, it gets sectionName(4) and a count of 4.
    if (!section.isEmpty()) {
        if (showMessageDlg(MessageTable[MessageId::ProgramExistsOverwrite], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
            return;
    } else {
        ++n;
        section = ErgoProgramStore::sectionName(n);
    }
    if (!m_store.save(section, fields(), n)) {
        showMessageDlg(m_store.writeError(), DialogType::Error, DialogButton::Ok);
        return;
    }
    // The name is added to the list only when it is new, then selected in both cases.
    if (protocolBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        protocolBox->addItem(name);
    protocolBox->setCurrentIndex(protocolBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ProtocolEditorDialog::deleteProtocol()
{
    const int index = protocolBox->currentIndex();
    // With no current protocol there is nothing to delete, and no question is asked.
    if (index < 0)
        return;
    if (showMessageDlg(QStringLiteral("Valóban törli a kiválasztott programot?"), DialogType::Confirmation,
                       DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
        return;
    const QString section = m_store.findProgramSection(protocolBox->currentText());
    if (section.isEmpty())
        return;
    // A failed removal leaves the list item in place, so the list still matches the file.
    if (!m_store.remove(section)) {
        showMessageDlg(m_store.writeError(), DialogType::Error, DialogButton::Ok);
        return;
    }
    protocolBox->removeItem(index);
}

void ProtocolEditorDialog::confirm()
{
    // Only a measurement at the end of each stage needs a stage of at least 60 s, and a non-number
    // counts as 0 and fails. The other checks run in done.
    if (bpEveryStageRadio->isChecked() && intOr(stageIntervalEdit->text(), 0) < 60) {
        showMessageDlg(MessageTable[MessageId::BloodPressureIntervalMin60s], DialogType::Error, DialogButton::Ok);
        return;
    }
    done(Accepted);
}

bool ProtocolEditorDialog::fieldsAccepted()
{
    // Every check runs, so each failing one shows its own message before the dialog stays open.
    bool ok = true;
    // A negative target would make every percentage of it meaningless.
    if (intOr(targetHrEdit->text(), 0) <= 0) {
        showMessageDlg(MessageTable[MessageId::TargetHeartRateRequired], DialogType::Error, DialogButton::Ok);
        ok = false;
    }
    const int max = intOr(maxLoadEdit->text(), -1);
    // A maximum of 0 skips the comparison, while a non-number maximum counts as -1 and fails
    // against any start of 0 or more. Start 25 with maximum 20 fails; with maximum 0 it passes.
    if (max != 0 && max < intOr(startLoadEdit->text(), 0)) {
        showMessageDlg(MessageTable[MessageId::MaxLoadBelowStart], DialogType::Error, DialogButton::Ok);
        ok = false;
    }
    if (intOr(stageIntervalEdit->text(), 0) <= 0) {
        showMessageDlg(MessageTable[MessageId::IntervalNotPositive], DialogType::Error, DialogButton::Ok);
        ok = false;
    }
    // fieldsUsable, with its message, runs only when the three checks above passed.
    return ok && fieldsUsable();
}

void ProtocolEditorDialog::done(int r)
{
    // After writeSettings the dialog closes without checking or writing again.
    if (m_closed)
        return QDialog::done(r);
    // A failed check keeps the dialog open; a cancel writes the settings as well.
    if (r == Accepted && !fieldsAccepted())
        return;
    writeSettings();
    QDialog::done(r);
}

void ProtocolEditorDialog::writeSettings()
{
    // Set first, so any later done call goes straight to QDialog::done.
    m_closed = true;
    const QRect g = geometry();
    writeWindowPos(EditorSection, {g.x(), g.y(), g.width(), g.height()});
    IniFile(m_store.path()).writeString(EditorSection, u"Prg", protocolBox->currentText());
}

StressStartDialog::StressStartDialog(int stpos, std::function<void(int)> stposChanged, QWidget *parent)
    : QDialog(parent), m_changed(std::move(stposChanged))
{
    setObjectName(QStringLiteral("StartTerhelesForm"));
    setWindowTitle(QStringLiteral("Terhelés indítása"));
    auto *outer = new QVBoxLayout(this);
    stPointBox = stPointList(this);
    // Takes the nearest lower item for the sample count, clamped to the list: 27 gives index 2, 50
    // gives 4 and 10 gives 0.
    stPointBox->setCurrentIndex(std::clamp((stpos - 15) / 5, 0, 4));
    outer->addWidget(new QLabel(QStringLiteral("ST pozició"), this));
    outer->addWidget(stPointBox);
    auto *buttons = new QHBoxLayout;
    startButton = named(new QPushButton(QStringLiteral("Indít"), this), "StartBtn");
    cancelButton = named(new QPushButton(QStringLiteral("Mégsem"), this), "CancelBtn");
    startButton->setDefault(true);
    buttons->addWidget(startButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);
    connect(startButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the index is set, so the callback hears only later changes; a box with no
    // current item (-1) is not reported.
    connect(stPointBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && m_changed)
            m_changed(15 + 5 * i);
    });
    tagStressWindow(this);
}

void StressStartDialog::showEvent(QShowEvent *e)
{
    // The language is applied on every show, before the base class shows the dialog.
    applyLanguage(this);
    // Its few controls are narrower than its title.
    keepTitleWhole(*this);
    QDialog::showEvent(e);
}

void ProtocolEditorDialog::showEvent(QShowEvent *e)
{
    applyLanguage(this);
    QDialog::showEvent(e);
}

void BloodPressureProgressDialog::showEvent(QShowEvent *e)
{
    applyLanguage(this);
    QDialog::showEvent(e);
}

BloodPressureProgressDialog::BloodPressureProgressDialog(QWidget *owner, QWidget *centreOn) : QDialog(owner)
{
    setObjectName(QStringLiteral("BP_in_progressform"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    auto *l = new QVBoxLayout(this);
    l->addWidget(named(new QLabel(MessageTable[MessageId::BloodPressureInProgress], this), "Label1"));
    tagStressWindow(this);
    // Sized to its label first, so rect() below is the final size and the centring uses it.
    adjustSize();
    if (centreOn)
        move(centreOn->geometry().center() - rect().center());
}

} // namespace sirmon
