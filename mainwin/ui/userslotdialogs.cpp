/*
 * Two dialogs over UserSlots. RecorderUserDialog redraws the slot list from each listing that
 * readSlots or selectSlot returns, bolding the selected slot. ComputerUserDialog copies the main
 * window's patients into allPatientsList. Typing there or in the search field jumps, 200 ms after
 * the last change, to the first name not below the text. Double clicks move patients between the
 * all and chosen lists, in Hungarian upper-case order on the way back. A click shows the patient's
 * details from the database.
 */
#include "mainwin/ui/userslotdialogs.h"

#include "core/dialogs.h"
#include "core/ui/named.h"
#include "mainwin/patientdetails.h"
#include "mainwin/ui/listcoderole.h"

#include <QAbstractItemView>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sirmon {

namespace {
// The chosen patient's code; -1 for none, which the details show as empty.
qint32 slotPatientCode(const QListWidgetItem *item)
{
    return item ? codeOf(item) : -1;
}
} // namespace

// ---------------------------------------------------------------- slot window

RecorderUserDialog::RecorderUserDialog(UserSlots &userSlots, QWidget *parent) : SmallDialog(parent), m_slots(userSlots)
{
    setObjectName(QStringLiteral("SelectvistuUserForm"));
    setWindowTitle(QStringLiteral("Készülékfelhasználó választása"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    slotList = named(new QListWidget(this), "PaciLista");
    outer->addWidget(slotList, 1);
    auto *row = new QHBoxLayout;
    refreshButton = named(new QPushButton(QStringLiteral("Adatok frissitése készülékről"), this), "BitBtn1", "TBitBtn");
    selectButton = named(new QPushButton(QStringLiteral("Kiválaszt"), this), "BitBtn3", "TBitBtn");
    closeButton = named(new QPushButton(QStringLiteral("Bezár"), this), "BitBtn2", "TBitBtn");
    row->addWidget(refreshButton);
    row->addWidget(selectButton);
    row->addWidget(closeButton);
    outer->addLayout(row);
    connect(refreshButton, &QPushButton::clicked, this, [this] { refreshSlots(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { finish(); });
    connect(selectButton, &QPushButton::clicked, this, [this] { selectSlot(); });
}

void RecorderUserDialog::showListing(const SlotListing &listing)
{
    slotList->clear();
    // Rebuilt from scratch. Only the row equal to selectedRow is bold, so a row outside the list,
    // such as -1, bolds none.
    for (int i = 0; i < listing.entries.size(); ++i) {
        auto *item = new QListWidgetItem(listing.entries[i], slotList);
        if (i == listing.selectedRow) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
}

void RecorderUserDialog::refreshSlots()
{
    showListing(m_slots.readSlots(SlotListKind::SlotWindow));
}

void RecorderUserDialog::finish()
{
    // Bezár closes with Ok, while Escape or the window frame still gives Cancel through
    // SmallDialog::reject.
    done(DialogResult::Ok);
}

void RecorderUserDialog::selectSlot()
{
    const QListWidgetItem *current = slotList->currentItem();
    // Only a current item that is also selected counts, otherwise -1 is passed on. The listing
    // UserSlots returns is shown either way.
    const int row = current && current->isSelected() ? slotList->row(current) : -1;
    showListing(m_slots.selectSlot(row));
}

// ---------------------------------------------------------------- patient pick

ComputerUserDialog::ComputerUserDialog(UserSlots &userSlots, Database &dm, QWidget *parent)
    : SmallDialog(parent), m_slots(userSlots), m_dm(dm), m_collator(QLocale(QLocale::Hungarian, QLocale::Hungary))
{
    setObjectName(QStringLiteral("SelectPCUserForm"));
    setWindowTitle(QStringLiteral("Luzer of the day"));
    setModal(true);
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    left->addWidget(named(new QLabel(QStringLiteral("Keresés"), this), "Label1", "TLabel"));
    searchEdit = named(new QLineEdit(this), "e_searchuser");
    left->addWidget(searchEdit);
    allPatientsList = named(new QListWidget(this), "LB_allusers");
    left->addWidget(allPatientsList, 1);
    outer->addLayout(left, 1);

    auto *middle = new QVBoxLayout;
    chosenPatientsList = named(new QListWidget(this), "lb_selectedUsers");
    // Reordered by dragging within itself only.
    chosenPatientsList->setDragDropMode(QAbstractItemView::InternalMove);
    chosenPatientsList->setDefaultDropAction(Qt::MoveAction);
    middle->addWidget(chosenPatientsList, 1);
    readRecorderListButton = named(new QPushButton(QStringLiteral("Lista vistuból"), this), "BitBtn3", "TBitBtn");
    sendToRecorderButton = named(new QPushButton(QStringLiteral("letoltes vistuba"), this), "BitBtn2", "TBitBtn");
    surveyButton = named(new QPushButton(QStringLiteral("Button1"), this), "Button1", "TButton");
    middle->addWidget(readRecorderListButton);
    middle->addWidget(sendToRecorderButton);
    middle->addWidget(surveyButton);
    outer->addLayout(middle, 1);

    auto *right = new QVBoxLayout;
    auto *details = new QFormLayout;
    const auto detail = [&](const char *caption, const char *labelName, const char *name) {
        auto *value = named(new QLabel(this), name);
        details->addRow(named(new QLabel(QString::fromUtf8(caption), this), labelName, "TLabel"), value);
        return value;
    };
    nameLabel = detail("Név", "Label2", "l_name");
    firstNameLabel = detail("Keresztnév", "Label3", "l_keresztnev");
    bornLabel = detail("Szül.dátum", "Label4", "l_born");
    sexLabel = detail("Nem", "Label5", "l_sex");
    tajLabel = detail("TAJ", "Label6", "l_ssn");
    right->addLayout(details);
    surveyLog = named(new QPlainTextEdit(this), "Memo1");
    surveyLog->setReadOnly(true);
    right->addWidget(surveyLog, 1);
    outer->addLayout(right, 1);

    searchTimer = new QTimer(this);
    searchTimer->setObjectName(QStringLiteral("Timer1"));
    searchTimer->setSingleShot(true);
    // Single shot: each restart pushes the search 200 ms past the latest change, so quick typing
    // runs it only once.
    searchTimer->setInterval(200);
    // Case is handled by compareUpper, which upper-cases both sides before comparing.
    m_collator.setCaseSensitivity(Qt::CaseSensitive);

    connect(searchTimer, &QTimer::timeout, this, [this] { findSearchedPatient(); });
    connect(searchEdit, &QLineEdit::textChanged, this, [this] { restartSearch(); });
    connect(allPatientsList, &QListWidget::itemDoubleClicked, this, [this] { choosePatient(); });
    connect(allPatientsList, &QListWidget::itemClicked, this, [this] { showListedPatient(); });
    connect(chosenPatientsList, &QListWidget::itemDoubleClicked, this, [this] { unchoosePatient(); });
    connect(chosenPatientsList, &QListWidget::itemClicked, this, [this] { showChosenPatient(); });
    connect(readRecorderListButton, &QPushButton::clicked, this, [this] { readRecorderList(); });
    connect(sendToRecorderButton, &QPushButton::clicked, this, [this] { sendToRecorder(); });
    connect(surveyButton, &QPushButton::clicked, this, [this] { surveyRecorder(); });
    // Keys typed in the patient list go to handlePatientListKey (see eventFilter).
    allPatientsList->installEventFilter(this);
}

int ComputerUserDialog::compareUpper(const QString &a, const QString &b) const
{
    // Returns a negative, zero or positive value as a comparison does, in Hungarian collation of
    // the upper-cased texts.
    return m_collator.compare(a.toUpper(), b.toUpper());
}

void ComputerUserDialog::fillPatients(const QListWidget &patients)
{
    allPatientsList->clear();
    for (int i = 0; i < patients.count(); ++i) {
        const QListWidgetItem *p = patients.item(i);
        auto *item = new QListWidgetItem(p->text(), allPatientsList);
        // Only the text and the code are copied; the code is what the details are read by.
        item->setData(CodeRole, p->data(CodeRole));
    }
}

void ComputerUserDialog::restartSearch()
{
    searchTimer->start(200);
}

void ComputerUserDialog::findSearchedPatient()
{
    searchTimer->stop();
    const QString key = searchEdit->text().trimmed();
    // An empty or blank key leaves the current item as it is, which is also the outcome of
    // clearing the field after a choice.
    if (key.isEmpty())
        return;
    for (int i = 0; i < allPatientsList->count(); ++i) {
        QListWidgetItem *item = allPatientsList->item(i);
        // Stops at the first item not below the key: the key "kis" stops at "Kiss", since "KISS"
        // sorts after "KIS". If no item qualifies, nothing changes.
        if (compareUpper(item->text(), key) >= 0) {
            allPatientsList->setCurrentItem(item);
            showDetails(slotPatientCode(item));
            return;
        }
    }
}

bool ComputerUserDialog::handlePatientListKey(int key, const QString &text)
{
    // Enter chooses the patient. Backspace and printable text edit the search field, whose
    // textChanged restarts the timed search. Other keys, such as arrows, return false and move
    // through the list as usual.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        choosePatient();
        return true;
    }
    if (key == Qt::Key_Backspace) {
        QString s = searchEdit->text();
        s.chop(1);
        searchEdit->setText(s);
        return true;
    }
    if (!text.isEmpty() && text.at(0).isPrint()) {
        searchEdit->setText(searchEdit->text() + text);
        return true;
    }
    return false;
}

bool ComputerUserDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == allPatientsList && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (handlePatientListKey(k->key(), k->text()))
            return true;
    }
    return SmallDialog::eventFilter(watched, event);
}

void ComputerUserDialog::choosePatient()
{
    QListWidgetItem *item = allPatientsList->currentItem();
    if (!item)
        return;
    // Moved, not copied: takeItem removes it, so a patient sits in one list at a time, and the
    // item keeps its code.
    chosenPatientsList->addItem(allPatientsList->takeItem(allPatientsList->row(item)));
    searchEdit->clear();
}

void ComputerUserDialog::showListedPatient()
{
    showDetails(slotPatientCode(allPatientsList->currentItem()));
}

void ComputerUserDialog::unchoosePatient()
{
    QListWidgetItem *item = chosenPatientsList->currentItem();
    if (!item)
        return;
    item = chosenPatientsList->takeItem(chosenPatientsList->row(item));
    // Inserted before the first item not below it, or at the end when there is none; e.g. "Bodó"
    // goes between "Ács" and "Kiss".
    int at = allPatientsList->count();
    for (int i = 0; i < allPatientsList->count(); ++i) {
        if (compareUpper(allPatientsList->item(i)->text(), item->text()) >= 0) {
            at = i;
            break;
        }
    }
    allPatientsList->insertItem(at, item);
    allPatientsList->setCurrentItem(item);
}

void ComputerUserDialog::showChosenPatient()
{
    showDetails(slotPatientCode(chosenPatientsList->currentItem()));
}

void ComputerUserDialog::readRecorderList()
{
    const SlotListing listing = m_slots.readSlots(SlotListKind::PickWindow);
    chosenPatientsList->clear();
    // Replaces the chosen list with the recorder's entries as plain texts, with no code set on
    // these items.
    chosenPatientsList->addItems(listing.entries);
}

void ComputerUserDialog::sendToRecorder()
{
    // Shows a message only; nothing is sent.
    showMessageDlg(QStringLiteral("Na mit képzelsz, minden még nem működhet!"), DialogType::Information, DialogButton::Ok);
}

void ComputerUserDialog::surveyRecorder()
{
    // Appended after the log's current text, so earlier survey output stays.
    for (const QString &line : m_slots.survey())
        surveyLog->appendPlainText(line);
}

void ComputerUserDialog::showDetails(qint32 code)
{
    // A negative code, such as -1 for no item, and a patient that is not found both leave every
    // label empty.
    const std::optional<PatientDetails> d = code < 0 ? std::nullopt : readPatientDetails(m_dm, code);
    nameLabel->setText(d ? d->name : QString());
    firstNameLabel->setText(d ? d->firstName : QString());
    bornLabel->setText(d ? d->born : QString());
    sexLabel->setText(d ? d->sex : QString());
    tajLabel->setText(d ? d->taj : QString());
}

} // namespace sirmon
