/*
 * Finds a patient by TAJ number before a server measurement. Typing or F2 checks the number and
 * turns the search on or off. The search posts a CHECK form to ServerURL, shows the server's
 * semicolon-separated reply, then looks the number up in the local patient table. A local hit is
 * selected in the main window, and the dialog's fields are refilled from the main window. An exact
 * NO_PATIENT reply then registers the patient at the server with a retrying ADDPATIENT post. A
 * local miss starts a new patient in the main window and closes with Cancel, while Mérés indítása
 * closes with Ok.
 */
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
#include "mainwin/ui/mainwindow_sharing.h"
#include "mainwin/ui/nullabledate.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace sirmon {

namespace {

// The sub-hospital has no setting: the server always gets it empty.
const QString ServerSubHospital;

// Parented to the dialog, which deletes it; the object name lets the field be found by name.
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
    tajEdit = new QLineEdit(this);
    tajEdit->setObjectName(QStringLiteral("TajEdit"));
    // Mask of nine digits that are each optional, with '_' as the blank: only digits can be typed,
    // at most nine.
    tajEdit->setInputMask(QStringLiteral("000000000;_"));
    searchButton = new QPushButton(QStringLiteral("Keress"), this);
    searchButton->setObjectName(QStringLiteral("KeressBtn"));
    // Default button: Enter in the dialog runs the search whenever the button is enabled.
    searchButton->setDefault(true);
    startMeasurementButton = new QPushButton(QStringLiteral("Mérés indítása"), this);
    startMeasurementButton->setObjectName(QStringLiteral("MeresBtn"));
    closeButton = new QPushButton(QStringLiteral("Bezár"), this);
    closeButton->setObjectName(QStringLiteral("CancelBtn"));
    nameEdit = readOnlyField(this, "e_name");
    firstNameEdit = readOnlyField(this, "e_kername");
    motherEdit = readOnlyField(this, "E_mother");
    bornEdit = readOnlyField(this, "szulido");
    serverReplyEdit = new QPlainTextEdit(this);
    serverReplyEdit->setObjectName(QStringLiteral("Memo1"));
    serverReplyEdit->setReadOnly(true);
    statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(tajEdit);
    top->addWidget(searchButton);
    layout->addLayout(top);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Név"), nameEdit);
    fields->addRow(QStringLiteral("Keresztnév"), firstNameEdit);
    fields->addRow(QStringLiteral("Anyja neve"), motherEdit);
    fields->addRow(QStringLiteral("Születési idő"), bornEdit);
    layout->addLayout(fields);
    layout->addWidget(serverReplyEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(startMeasurementButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    layout->addWidget(statusBar);

    // Every edit rechecks the number, which also turns Mérés indítása off until a later search
    // finds the patient.
    connect(tajEdit, &QLineEdit::textChanged, this, [this] { checkTaj(); });
    connect(searchButton, &QPushButton::clicked, this, [this] { searchPatient(); });
    connect(startMeasurementButton, &QPushButton::clicked, this, [this] { done(DialogResult::Ok); });
    connect(closeButton, &QPushButton::clicked, this, [this] { done(DialogResult::Cancel); });
    // Lets F2 in the number field reach handleTajKey (see eventFilter).
    tajEdit->installEventFilter(this);
    // Sets the buttons' starting state for the empty field.
    checkTaj();
}

QString ServerMeasurementDialog::taj() const
{
    // Trimmed so that surrounding blanks neither fail the check nor go into the server form or the
    // SQL lookup.
    return tajEdit->text().trimmed();
}

void ServerMeasurementDialog::setStatus(const QString &text)
{
    statusBar->showMessage(text);
}

bool ServerMeasurementDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only F2 in the number field is taken and swallowed; every other key, and every other widget,
    // goes on to the default handling.
    if (watched == tajEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_F2) {
            handleTajKey(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ServerMeasurementDialog::checkTaj()
{
    // Both buttons go off first and only the search comes back, only for a valid number, so a
    // measurement can start only after a search enables it.
    searchButton->setEnabled(false);
    startMeasurementButton->setEnabled(false);
    QPalette p = tajEdit->palette();
    const bool valid = tajValid(taj());
    // The text colour shows validity: the dialog's window-text colour when valid, red when not.
    p.setColor(QPalette::Text, valid ? palette().color(QPalette::WindowText) : QColor(Qt::red));
    tajEdit->setPalette(p);
    searchButton->setEnabled(valid);
}

void ServerMeasurementDialog::handleTajKey(int key)
{
    if (key != Qt::Key_F2)
        return;
    // F2 copies the main window's TAJ number in and, when it passes the check, runs the search at
    // once as if Keress were clicked.
    tajEdit->setText(m_main.tajEdit->text().trimmed());
    checkTaj();
    if (searchButton->isEnabled())
        searchButton->click();
}

void ServerMeasurementDialog::searchPatient()
{
    // Read once, so the server form, the SQL lookup and a new patient all use the same number.
    const QString number = taj();
    setStatus(QStringLiteral("Keresés a szerveren..."));
    serverReplyEdit->clear();
    bool cancelled = false;
    // Blocking post of TAJ and MODE=CHECK. Below, the reply is read as a semicolon-separated
    // record, the exact word NO_PATIENT, or empty.
    const QString reply = m_main.sharing().postServerForm(
        ServerURL, {{QStringLiteral("TAJ"), number}, {QStringLiteral("MODE"), QStringLiteral("CHECK")}},
        QStringLiteral("Keresés a szerveren..."), &cancelled);
    serverReplyEdit->clear();
    // Cancelled: no answer is no verdict either, so nothing is concluded
    // from it; the number can be searched again.
    if (cancelled) {
        setStatus(QStringLiteral("Keresés megszakítva"));
        return;
    }
    const QString trimmed = reply.trimmed();
    // An empty reply and NO_PATIENT both count as unknown, but only the exact NO_PATIENT triggers
    // registration at the server later on.
    const bool known = !trimmed.isEmpty() && trimmed != QLatin1String("NO_PATIENT");
    QDate serverBirth;
    if (known) {
        // Shown one field per line, e.g. "a;b;c" shows as three lines.
        QString lines = reply;
        lines.replace(QLatin1Char(';'), QLatin1Char('\n'));
        serverReplyEdit->setPlainText(lines);
        // Fields 1, 7 and 8 are used. value() gives an empty string for a missing index, so a
        // short reply blanks the name instead of failing.
        const QStringList f = reply.split(QLatin1Char(';'));
        nameEdit->setText(f.value(1));
        // No first name is read from the reply, so any earlier one is cleared.
        firstNameEdit->clear();
        motherEdit->setText(f.value(7));
        // An unreadable date leaves m_birth and bornEdit as they were, and serverBirth stays
        // invalid for the new-patient branch.
        serverBirth = readShortDate(f.value(8).trimmed());
        if (serverBirth.isValid()) {
            m_birth = serverBirth;
            bornEdit->setText(formatShortDate(serverBirth));
        }
        setStatus(QStringLiteral("Adatok szerverről"));
    }

    // -1 means not found. An empty result keeps it, and a non-numeric code converts to 0, so both
    // fall past code > 0 into the new-patient branch.
    qint32 code = -1;
    try {
        const QString found =
            m_main.patients().store().dm().queryValue(QStringLiteral("select code from patient where trim(taj) = ?"),
                                                      {number});
        if (!found.trimmed().isEmpty())
            code = found.trimmed().toInt();
    } catch (const DbError &e) {
        // A database error ends the search after it is logged and shown, and nothing is concluded
        // about the patient.
        writeDebugLog(QStringLiteral("TAJ lookup: ") + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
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
                // Still not listed: the record is read straight from the store. If the record is
                // gone too, the search returns before the measurement button is enabled.
                const std::optional<PatientRecord> record = patients.store().readPatient(code);
                if (!record) {
                    showMessageDlg(QStringLiteral("Nincs ilyen TAJ-számú páciens az adatbázisban, kérem rögzítse!"),
                                   DialogType::Error, DialogButton::Ok);
                    return;
                }
                // Shown as a listed patient is: the fields and the recordings.
                patients.showPatientFields(*record);
                patients.fillRecordingList(code);
            }
        }
        startMeasurementButton->setEnabled(true);
        pumpFor(0);
        if (!known)
            setStatus(QStringLiteral("Adatok lokális forrásból"));
        // The main window now shows the patient, so its fields replace what the server sent, and
        // the dialog shows the local record.
        nameEdit->setText(m_main.nameEdit->text());
        firstNameEdit->setText(m_main.firstNameEdit->text());
        motherEdit->setText(m_main.motherNameEdit->text());
        // An invalid date shows as an empty field, and it is sent as an empty BIRTH.
        m_birth = nullableDate(m_main.birthDateEdit);
        bornEdit->setText(m_birth.isValid() ? formatShortDate(m_birth) : QString());
        // Registration runs only after the fields hold the local data, because addPatientAtServer
        // reads them.
        if (trimmed == QLatin1String("NO_PATIENT"))
            addPatientAtServer();
        // Enabled again after registration, whatever came of it: a failed registration does not
        // block the measurement.
        startMeasurementButton->setEnabled(true);
        return;
    }

    // Not here, whatever the server said: a measurement for nobody would be
    // stored in no patient's list and could not be uploaded. The patient is
    // recorded first, with what the server knows of them filled in for the
    // user to check; the next lookup then finds them here (and registers
    // them at the server when it does not know them yet).
    showMessageDlg(QStringLiteral("Nincs ilyen TAJ-számú páciens az adatbázisban, kérem rögzítse!"),
                   DialogType::Error, DialogButton::Ok);
    m_main.patients().startNewPatient();
    m_main.tajEdit->setText(number);
    if (known) {
        // Only the surname goes to the main window, because no first name is taken from the reply;
        // an unreadable server date is passed on as invalid.
        m_main.nameEdit->setText(nameEdit->text().trimmed());
        m_main.motherNameEdit->setText(motherEdit->text().trimmed());
        setNullableDate(m_main.birthDateEdit, serverBirth);
    }
    done(DialogResult::Cancel);
}

void ServerMeasurementDialog::addPatientAtServer()
{
    // Built once and re-sent unchanged on each retry. NAME joins the surname and first name with a
    // space and trims the result, e.g. "Kiss" and "" give "Kiss". BIRTH uses yyyyMMdd, e.g. 2
    // January 1970 gives "19700102", or is empty when there is no date.
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("TAJ"), taj()},
        {QStringLiteral("NAME"),
         (nameEdit->text().trimmed() + QLatin1Char(' ') + firstNameEdit->text().trimmed()).trimmed()},
        {QStringLiteral("MOTHER"), motherEdit->text().trimmed()},
        {QStringLiteral("BIRTH"), m_birth.isValid() ? m_birth.toString(QStringLiteral("yyyyMMdd")) : QString()},
        {QStringLiteral("HOSPITAL_ID"), ServerHospital},
        {QStringLiteral("SUB_HOSPITAL_ID"), ServerSubHospital},
        {QStringLiteral("CLASS_ID"), ServerDepartment},
        {QStringLiteral("DOCTOR_ID"), ServerDoctor},
        {QStringLiteral("MODE"), QStringLiteral("ADDPATIENT")},
    };
    // Loops until success, a cancelled post, a program that is ending, or No at the prompt; there
    // is no limit on retries.
    for (;;) {
        bool cancelled = false;
        const QString reply = m_main.sharing()
                                  .postServerForm(ServerURL, fields, QStringLiteral("Páciens felvétele a szerveren..."),
                                                  &cancelled)
                                  .trimmed();
        // The user ended it: not tried again, not asked about.
        if (cancelled)
            return;
        // Success is a reply that reads as a whole number of at least 1: "42" ends the loop, while
        // "0", "-3", text or an empty reply counts as failure.
        bool ok = false;
        const qint64 id = reply.toLongLong(&ok);
        if (ok && id >= 1)
            return;
        // A program that is ending asks no more and tries no more.
        if (programEnding())
            return;
        if (showMessageDlg(QStringLiteral("Error during server update, try again?"), DialogType::Error, DialogButton::Yes | DialogButton::No)
            == DialogResult::No)
            return;
    }
}

} // namespace sirmon
