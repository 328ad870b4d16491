#include "stress/ui/protocoleditordialog.h"
#include "core/ui/language.h"
#include "stress/ui/stresslanguage.h"
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/texttables.h"
#include "core/windowpos.h"
#include "forms/ui/named.h"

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

const QString EditorSection = QStringLiteral("SetTerh");

// StrToIntDef of the checks: a non-number counts as `def`.
int intOr(const QString &text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

QComboBox *stPointList(QWidget *parent)
{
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

    cb_programok = named(new QComboBox(this), "cb_programok");
    form->addRow(QStringLiteral("Programok"), cb_programok);
    e_name = named(new QLineEdit(this), "e_name");
    form->addRow(QStringLiteral("Program neve"), e_name);
    cb_ergometer = named(new QComboBox(this), "cb_ergometer");
    cb_ergometer->addItems({QStringLiteral("Lode"), QStringLiteral("Lode 38k4"), QStringLiteral("Ergoline P1"),
                            QStringLiteral("Ergoline P4"), QStringLiteral("Ergoline P10"), QStringLiteral("X1")});
    form->addRow(QStringLiteral("Ergometer"), cb_ergometer);
    auto edit = [&](QLineEdit *&e, const char *name, const char *caption, const char *text) {
        e = named(new QLineEdit(QString::fromUtf8(text), this), name);
        form->addRow(QString::fromUtf8(caption), e);
    };
    edit(e_startw, "e_startw", "Kezdő terhelés (W)", "25");
    edit(e_maxw, "e_maxw", "Maximális terhelés(W)", "100");
    edit(e_incw, "e_incw", "Emelés(W)", "25");
    edit(e_handincw, "e_handincw", "Kézi emelés(W)", "5");
    edit(e_interval, "e_interval", "Terhelés intervallum(s)", "180");
    cb_cont = named(new QCheckBox(QStringLiteral("Folytonos terhelésemelés"), this), "cb_cont");
    form->addRow(QString(), cb_cont);
    edit(e_szivfreki, "e_szivfreki", "Cél szívfrekvencia", "0");
    edit(e_Rekr_W, "e_Rekr_W", "'Recovery' terhelés(W)", "25");
    edit(E_REKR_SEC, "E_REKR_SEC", "'Recovery' intervallum(s)", "60");
    cb_stpos = stPointList(this);
    form->addRow(QStringLiteral("ST pozició"), cb_stpos);

    auto *bp = new QGroupBox(QStringLiteral("Automatikus vérnyomásmérés"), this);
    auto *bpRows = new QVBoxLayout(bp);
    rb_BP_no = named(new QRadioButton(QStringLiteral("Nincs"), bp), "rb_BP_no");
    rb_bp_every_cicle = named(new QRadioButton(QStringLiteral("Terhelési ciklus végén"), bp), "rb_bp_every_cicle");
    rb_BP_every_x_min = named(new QRadioButton(QStringLiteral("Minden"), bp), "rb_BP_every_x_min");
    sp_bp_min = named(new QSpinBox(bp), "sp_bp_min");
    sp_bp_min->setRange(1, 50);
    rb_BP_no->setChecked(true);
    bpRows->addWidget(rb_BP_no);
    bpRows->addWidget(rb_bp_every_cicle);
    auto *every = new QHBoxLayout;
    every->addWidget(rb_BP_every_x_min);
    every->addWidget(sp_bp_min);
    every->addWidget(new QLabel(QStringLiteral("percben"), bp));
    every->addStretch();
    bpRows->addLayout(every);
    outer->addWidget(bp);

    auto *buttons = new QHBoxLayout;
    SaveBtn = named(new QPushButton(QStringLiteral("Tárol"), this), "SaveBtn");
    DeleteBtn = named(new QPushButton(QStringLiteral("Töröl"), this), "DeleteBtn");
    BitBtn3 = named(new QPushButton(QStringLiteral("OK"), this), "BitBtn3");
    BitBtn4 = named(new QPushButton(QStringLiteral("Mégsem"), this), "BitBtn4");
    BitBtn3->setDefault(true);
    for (QPushButton *b : {SaveBtn, DeleteBtn, BitBtn3, BitBtn4})
        buttons->addWidget(b);
    outer->addLayout(buttons);
    connect(SaveBtn, &QPushButton::clicked, this, &ProtocolEditorDialog::SaveBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &ProtocolEditorDialog::DeleteBtnClick);
    connect(BitBtn3, &QPushButton::clicked, this, &ProtocolEditorDialog::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &QDialog::reject);
    tagStressWindow(this);

    // FormCreate.
    cb_stpos->setCurrentIndex(2);
    cb_programok->addItems(m_store.names());
    const QRect g = geometry();
    const WindowPos pos = readWindowPos(EditorSection, {g.x(), g.y(), g.width(), g.height()});
    setGeometry(pos.left, pos.top, pos.width, pos.height);
    const QString last = IniFile(m_store.path()).readString(EditorSection, u"Prg", QString());
    cb_ergometer->setCurrentIndex(0);
    cb_programok->setCurrentIndex(cb_programok->findText(last, Qt::MatchExactly | Qt::MatchCaseSensitive));
    cb_programokChange();
    connect(cb_programok, &QComboBox::activated, this, [this] { cb_programokChange(); });
}

ErgoProgramFields ProtocolEditorDialog::fields() const
{
    ErgoProgramFields f;
    f.Name = e_name->text();
    f.Ergometer = cb_ergometer->currentIndex();
    f.LoadStart = e_startw->text();
    f.LoadMax = e_maxw->text();
    f.LoadIncrement = e_incw->text();
    f.LoadHandIncrement = e_handincw->text();
    f.LoadInterval = e_interval->text();
    f.LoadContInc = cb_cont->isChecked();
    f.RecreW = e_Rekr_W->text();
    f.RecreInterval = E_REKR_SEC->text();
    f.STPOS = cb_stpos->currentIndex();
    f.BP = rb_bp_every_cicle->isChecked() ? -1 : rb_BP_every_x_min->isChecked() ? sp_bp_min->value() : 0;
    return f;
}

void ProtocolEditorDialog::setFields(const ErgoProgramFields &f)
{
    e_name->setText(f.Name);
    cb_ergometer->setCurrentIndex(f.Ergometer);
    e_startw->setText(f.LoadStart);
    e_maxw->setText(f.LoadMax);
    e_incw->setText(f.LoadIncrement);
    e_handincw->setText(f.LoadHandIncrement);
    e_interval->setText(f.LoadInterval);
    e_Rekr_W->setText(f.RecreW);
    E_REKR_SEC->setText(f.RecreInterval);
    cb_cont->setChecked(f.LoadContInc);
    cb_stpos->setCurrentIndex(f.STPOS);
    if (f.BP == 0) {
        rb_BP_no->setChecked(true);
    } else if (f.BP < 0) {
        rb_bp_every_cicle->setChecked(true);
    } else {
        rb_BP_every_x_min->setChecked(true);
        sp_bp_min->setValue(f.BP);
    }
}

void ProtocolEditorDialog::fillProgram(ErgoProgram &p) const
{
    p.Name = e_name->text().left(40);
    p.LoadStart = e_startw->text().trimmed().toInt();
    p.LoadMax = e_maxw->text().trimmed().toInt();
    p.LoadIncrement = e_incw->text().trimmed().toInt();
    p.LoadHandIncrement = e_handincw->text().trimmed().toInt();
    p.LoadInterval = p.StageInterval = e_interval->text().trimmed().toInt();
    p.LoadContInc = cb_cont->isChecked();
    p.TargetHr = e_szivfreki->text().trimmed().toInt();
    p.RecreW = e_Rekr_W->text().trimmed().toInt();
    p.RecreInterval = E_REKR_SEC->text().trimmed().toInt();
    p.STPOS = 15 + 5 * std::max(0, cb_stpos->currentIndex());
    p.BP = fields().BP;
}

void ProtocolEditorDialog::cb_programokChange()
{
    const std::optional<ErgoProgramFields> f = m_store.load(m_store.FindProgramSection(cb_programok->currentText()));
    if (f)
        setFields(*f);
}

bool ProtocolEditorDialog::fieldsUsable()
{
    if (const std::optional<FieldProblem> p = checkProgramFields(fields())) {
        ShowMessageDlg(p->message(), MsgDlgType::Error, mbOK);
        return false;
    }
    return true;
}

void ProtocolEditorDialog::SaveBtnClick()
{
    const QString name = e_name->text().trimmed();
    e_name->setText(name);
    if (name.isEmpty()) {
        ShowMessageDlg(MessageTable[177], MsgDlgType::Error, mbOK);
        return;
    }
    // Nothing is written unless every number can be stored.
    if (!fieldsUsable())
        return;
    QString section = m_store.FindProgramSection(name);
    int n = m_store.count();
    if (!section.isEmpty()) {
        if (ShowMessageDlg(MessageTable[178], MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return;
    } else {
        ++n;
        section = ErgoProgramStore::sectionName(n);
    }
    if (!m_store.save(section, fields(), n)) {
        ShowMessageDlg(m_store.writeError(), MsgDlgType::Error, mbOK);
        return;
    }
    if (cb_programok->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        cb_programok->addItem(name);
    cb_programok->setCurrentIndex(cb_programok->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ProtocolEditorDialog::DeleteBtnClick()
{
    const int index = cb_programok->currentIndex();
    if (index < 0)
        return;
    if (ShowMessageDlg(QStringLiteral("Valóban törli a kiválasztott programot?"), MsgDlgType::Confirmation,
                       mbYes | mbNo) != mrYes)
        return;
    const QString section = m_store.FindProgramSection(cb_programok->currentText());
    if (section.isEmpty())
        return;
    if (!m_store.remove(section)) {
        ShowMessageDlg(m_store.writeError(), MsgDlgType::Error, mbOK);
        return;
    }
    cb_programok->removeItem(index);
}

void ProtocolEditorDialog::BitBtn3Click()
{
    if (rb_bp_every_cicle->isChecked() && intOr(e_interval->text(), 0) < 60) {
        ShowMessageDlg(MessageTable[162], MsgDlgType::Error, mbOK);
        return;
    }
    done(Accepted);
}

bool ProtocolEditorDialog::FormCloseQuery()
{
    bool ok = true;
    // A negative target would make every percentage of it meaningless.
    if (intOr(e_szivfreki->text(), 0) <= 0) {
        ShowMessageDlg(MessageTable[159], MsgDlgType::Error, mbOK);
        ok = false;
    }
    const int max = intOr(e_maxw->text(), -1);
    if (max != 0 && max < intOr(e_startw->text(), 0)) {
        ShowMessageDlg(MessageTable[160], MsgDlgType::Error, mbOK);
        ok = false;
    }
    if (intOr(e_interval->text(), 0) <= 0) {
        ShowMessageDlg(MessageTable[161], MsgDlgType::Error, mbOK);
        ok = false;
    }
    return ok && fieldsUsable();
}

void ProtocolEditorDialog::done(int r)
{
    if (m_closed)
        return QDialog::done(r);
    if (r == Accepted && !FormCloseQuery())
        return;
    FormClose();
    QDialog::done(r);
}

void ProtocolEditorDialog::FormClose()
{
    m_closed = true;
    const QRect g = geometry();
    writeWindowPos(EditorSection, {g.x(), g.y(), g.width(), g.height()});
    IniFile(m_store.path()).writeString(EditorSection, u"Prg", cb_programok->currentText());
}

StressStartDialog::StressStartDialog(int stpos, std::function<void(int)> stposChanged, QWidget *parent)
    : QDialog(parent), m_changed(std::move(stposChanged))
{
    setObjectName(QStringLiteral("StartTerhelesForm"));
    setWindowTitle(QStringLiteral("Terhelés indítása"));
    auto *outer = new QVBoxLayout(this);
    cb_stpos = stPointList(this);
    cb_stpos->setCurrentIndex(std::clamp((stpos - 15) / 5, 0, 4));
    outer->addWidget(new QLabel(QStringLiteral("ST pozició"), this));
    outer->addWidget(cb_stpos);
    auto *buttons = new QHBoxLayout;
    StartBtn = named(new QPushButton(QStringLiteral("Indít"), this), "StartBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Mégsem"), this), "CancelBtn");
    StartBtn->setDefault(true);
    buttons->addWidget(StartBtn);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);
    connect(StartBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(cb_stpos, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && m_changed)
            m_changed(15 + 5 * i);
    });
    tagStressWindow(this);
}

void StressStartDialog::showEvent(QShowEvent *e)
{
    applyLanguage(this);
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
    l->addWidget(named(new QLabel(MessageTable[163], this), "Label1"));
    tagStressWindow(this);
    adjustSize();
    if (centreOn)
        move(centreOn->geometry().center() - rect().center());
}

} // namespace sirmon
