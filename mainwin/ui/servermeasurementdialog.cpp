#include "mainwin/ui/servermeasurementdialog.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/datefmt.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "exchange/sharing.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/nullabledate.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace sirmon {

namespace {

// The sub-hospital has no setting: the server always gets it empty.
const QString ServerSubHospital;

QLineEdit *readOnlyField(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

} // namespace

ServerMeasurementDialog::ServerMeasurementDialog(MainWindow &main, QWidget *parent) : QDialog(parent), m_main(main)
{
    setObjectName(QStringLiteral("SzerverMeresForm"));
    setWindowTitle(QStringLiteral("Szerver mérés indítása"));
    TajEdit = new QLineEdit(this);
    TajEdit->setObjectName(QStringLiteral("TajEdit"));
    TajEdit->setInputMask(QStringLiteral("000000000;_"));
    KeressBtn = new QPushButton(QStringLiteral("Keress"), this);
    KeressBtn->setObjectName(QStringLiteral("KeressBtn"));
    KeressBtn->setDefault(true);
    MeresBtn = new QPushButton(QStringLiteral("Mérés indítása"), this);
    MeresBtn->setObjectName(QStringLiteral("MeresBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Bezár"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    e_name = readOnlyField(this, "e_name");
    e_kername = readOnlyField(this, "e_kername");
    E_mother = readOnlyField(this, "E_mother");
    szulido = readOnlyField(this, "szulido");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(TajEdit);
    top->addWidget(KeressBtn);
    layout->addLayout(top);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Név"), e_name);
    fields->addRow(QStringLiteral("Keresztnév"), e_kername);
    fields->addRow(QStringLiteral("Anyja neve"), E_mother);
    fields->addRow(QStringLiteral("Születési idő"), szulido);
    layout->addLayout(fields);
    layout->addWidget(Memo1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MeresBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar1);

    connect(TajEdit, &QLineEdit::textChanged, this, [this] { TajEditChange(); });
    connect(KeressBtn, &QPushButton::clicked, this, [this] { KeressBtnClick(); });
    connect(MeresBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    TajEdit->installEventFilter(this);
    FormCreate();
    TajEditChange();
}

QString ServerMeasurementDialog::taj() const
{
    return TajEdit->text().trimmed();
}

void ServerMeasurementDialog::setStatus(const QString &text)
{
    StatusBar1->showMessage(text);
}

bool ServerMeasurementDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TajEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_F2) {
            TajEditKeyDown(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ServerMeasurementDialog::TajEditChange()
{
    KeressBtn->setEnabled(false);
    MeresBtn->setEnabled(false);
    QPalette p = TajEdit->palette();
    const bool valid = TajValid(taj());
    p.setColor(QPalette::Text, valid ? palette().color(QPalette::WindowText) : QColor(Qt::red));
    TajEdit->setPalette(p);
    KeressBtn->setEnabled(valid);
}

void ServerMeasurementDialog::TajEditKeyDown(int key)
{
    if (key != Qt::Key_F2)
        return;
    TajEdit->setText(m_main.tajEdit->text().trimmed());
    TajEditChange();
    if (KeressBtn->isEnabled())
        KeressBtn->click();
}

void ServerMeasurementDialog::KeressBtnClick()
{
    const QString number = taj();
    setStatus(QStringLiteral("Keresés a szerveren..."));
    Memo1->clear();
    const QString reply =
        m_main.postServerForm(ServerURL, {{QStringLiteral("TAJ"), number}, {QStringLiteral("MODE"), QStringLiteral("CHECK")}});
    Memo1->clear();
    const QString trimmed = reply.trimmed();
    const bool known = !trimmed.isEmpty() && trimmed != QLatin1String("NO_PATIENT");
    if (known) {
        QString lines = reply;
        lines.replace(QLatin1Char(';'), QLatin1Char('\n'));
        Memo1->setPlainText(lines);
        const QStringList f = reply.split(QLatin1Char(';'));
        e_name->setText(f.value(1));
        e_kername->clear();
        E_mother->setText(f.value(7));
        const QDate born = ReadShortDate(f.value(8).trimmed());
        if (born.isValid()) {
            m_birth = born;
            szulido->setText(FormatShortDate(born));
        }
        setStatus(QStringLiteral("Adatok szerverről"));
    }

    qint32 code = -1;
    try {
        const QString found =
            m_main.patients().store().dm().QueryValue(QStringLiteral("select code from patient where trim(taj) = ?"),
                                                      {number});
        if (!found.trimmed().isEmpty())
            code = found.trimmed().toInt();
    } catch (const DbError &e) {
        WriteDebugLog(QStringLiteral("TAJ lookup: ") + e.message());
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        return;
    }

    if (code > 0) {
        PatientPanel &patients = m_main.patients();
        // Added by another workstation since the list was loaded: listed
        // after a reload. Hidden by a filter: not listed, but the fields name
        // the patient all the same, so the measurement is theirs and never
        // goes to code 0.
        if (!patients.selectPatient(code)) {
            m_main.loadPatientList(0);
            if (!patients.selectPatient(code)) {
                const std::optional<PatientRecord> record = patients.store().ReadPatient(code);
                if (!record) {
                    ShowMessageDlg(QStringLiteral("Nincs ilyen TAJ-számú páciens az adatbázisban, kérem rögzítse!"),
                                   MsgDlgType::Error, mbOK);
                    return;
                }
                patients.showPatientFields(*record);
            }
        }
        MeresBtn->setEnabled(true);
        pumpFor(0);
        if (!known)
            setStatus(QStringLiteral("Adatok lokális forrásból"));
        e_name->setText(m_main.nameEdit->text());
        e_kername->setText(m_main.firstNameEdit->text());
        E_mother->setText(m_main.motherNameEdit->text());
        m_birth = NullableDate(m_main.birthDateEdit);
        szulido->setText(m_birth.isValid() ? FormatShortDate(m_birth) : QString());
        if (trimmed == QLatin1String("NO_PATIENT"))
            addPatientAtServer();
        MeresBtn->setEnabled(true);
        return;
    }

    if (!trimmed.isEmpty()) {
        // Known to the server (or not), but not here: the measurement must
        // not go to whoever happened to be selected.
        m_main.patientList->clearSelection();
        m_main.patientList->setCurrentItem(nullptr, QItemSelectionModel::Clear);
        m_main.patients().clearPatientFields();
        MeresBtn->setEnabled(true);
        return;
    }
    ShowMessageDlg(QStringLiteral("Nincs ilyen TAJ-számú páciens az adatbázisban, kérem rögzítse!"),
                   MsgDlgType::Error, mbOK);
    m_main.patients().startNewPatient();
    m_main.tajEdit->setText(number);
    done(mrCancel);
}

void ServerMeasurementDialog::addPatientAtServer()
{
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("TAJ"), taj()},
        {QStringLiteral("NAME"), (e_name->text().trimmed() + QLatin1Char(' ') + e_kername->text().trimmed()).trimmed()},
        {QStringLiteral("MOTHER"), E_mother->text().trimmed()},
        {QStringLiteral("BIRTH"), m_birth.isValid() ? m_birth.toString(QStringLiteral("yyyyMMdd")) : QString()},
        {QStringLiteral("HOSPITAL_ID"), ServerHospital},
        {QStringLiteral("SUB_HOSPITAL_ID"), ServerSubHospital},
        {QStringLiteral("CLASS_ID"), ServerDepartment},
        {QStringLiteral("DOCTOR_ID"), ServerDoctor},
        {QStringLiteral("MODE"), QStringLiteral("ADDPATIENT")},
    };
    for (;;) {
        const QString reply = m_main.postServerForm(ServerURL, fields).trimmed();
        bool ok = false;
        const qint64 id = reply.toLongLong(&ok);
        if (ok && id >= 1)
            return;
        // A program that is ending asks no more and tries no more.
        if (ProgramEnding())
            return;
        if (ShowMessageDlg(QStringLiteral("Error during server update, try again?"), MsgDlgType::Error, mbYes | mbNo)
            == mrNo)
            return;
    }
}

} // namespace sirmon
