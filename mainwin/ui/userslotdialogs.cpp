#include "mainwin/ui/userslotdialogs.h"

#include "core/dialogs.h"
#include "forms/ui/named.h"
#include "mainwin/patientdetails.h"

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
constexpr int CodeRole = Qt::UserRole;

qint32 codeOf(const QListWidgetItem *item)
{
    return item ? item->data(CodeRole).toInt() : -1;
}
} // namespace

// ---------------------------------------------------------------- slot window

RecorderUserDialog::RecorderUserDialog(UserSlots &userSlots, QWidget *parent) : SmallDialog(parent), slots_(userSlots)
{
    setObjectName(QStringLiteral("SelectvistuUserForm"));
    setWindowTitle(QStringLiteral("Készülékfelhasználó választása"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    PaciLista = named(new QListWidget(this), "PaciLista");
    outer->addWidget(PaciLista, 1);
    auto *row = new QHBoxLayout;
    BitBtn1 = named(new QPushButton(QStringLiteral("Adatok frissitése készülékről"), this), "BitBtn1", "TBitBtn");
    BitBtn3 = named(new QPushButton(QStringLiteral("Kiválaszt"), this), "BitBtn3", "TBitBtn");
    BitBtn2 = named(new QPushButton(QStringLiteral("Bezár"), this), "BitBtn2", "TBitBtn");
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn3);
    row->addWidget(BitBtn2);
    outer->addLayout(row);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void RecorderUserDialog::show(const SlotListing &listing)
{
    PaciLista->clear();
    for (int i = 0; i < listing.entries.size(); ++i) {
        auto *item = new QListWidgetItem(listing.entries[i], PaciLista);
        if (i == listing.selectedRow) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
}

void RecorderUserDialog::BitBtn1Click()
{
    show(slots_.ReadSlots(SlotListKind::SlotWindow));
}

void RecorderUserDialog::BitBtn2Click()
{
    done(mrOk);
}

void RecorderUserDialog::BitBtn3Click()
{
    const QListWidgetItem *current = PaciLista->currentItem();
    const int row = current && current->isSelected() ? PaciLista->row(current) : -1;
    show(slots_.SelectSlot(row));
}

// ---------------------------------------------------------------- patient pick

ComputerUserDialog::ComputerUserDialog(UserSlots &userSlots, Database &dm, QWidget *parent)
    : SmallDialog(parent), slots_(userSlots), dm_(dm), collator_(QLocale(QLocale::Hungarian, QLocale::Hungary))
{
    setObjectName(QStringLiteral("SelectPCUserForm"));
    setWindowTitle(QStringLiteral("Luzer of the day"));
    setModal(true);
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    left->addWidget(named(new QLabel(QStringLiteral("Keresés"), this), "Label1", "TLabel"));
    e_searchuser = named(new QLineEdit(this), "e_searchuser");
    left->addWidget(e_searchuser);
    LB_allusers = named(new QListWidget(this), "LB_allusers");
    left->addWidget(LB_allusers, 1);
    outer->addLayout(left, 1);

    auto *middle = new QVBoxLayout;
    lb_selectedUsers = named(new QListWidget(this), "lb_selectedUsers");
    // Reordered by dragging within itself only.
    lb_selectedUsers->setDragDropMode(QAbstractItemView::InternalMove);
    lb_selectedUsers->setDefaultDropAction(Qt::MoveAction);
    middle->addWidget(lb_selectedUsers, 1);
    BitBtn3 = named(new QPushButton(QStringLiteral("Lista vistuból"), this), "BitBtn3", "TBitBtn");
    BitBtn2 = named(new QPushButton(QStringLiteral("letoltes vistuba"), this), "BitBtn2", "TBitBtn");
    Button1 = named(new QPushButton(QStringLiteral("Button1"), this), "Button1", "TButton");
    middle->addWidget(BitBtn3);
    middle->addWidget(BitBtn2);
    middle->addWidget(Button1);
    outer->addLayout(middle, 1);

    auto *right = new QVBoxLayout;
    auto *details = new QFormLayout;
    const auto detail = [&](const char *caption, const char *labelName, const char *name) {
        auto *value = named(new QLabel(this), name);
        details->addRow(named(new QLabel(QString::fromUtf8(caption), this), labelName, "TLabel"), value);
        return value;
    };
    l_name = detail("Név", "Label2", "l_name");
    l_keresztnev = detail("Keresztnév", "Label3", "l_keresztnev");
    l_born = detail("Szül.dátum", "Label4", "l_born");
    l_sex = detail("Nem", "Label5", "l_sex");
    l_ssn = detail("TAJ", "Label6", "l_ssn");
    right->addLayout(details);
    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    Memo1->setReadOnly(true);
    right->addWidget(Memo1, 1);
    outer->addLayout(right, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(200);
    collator_.setCaseSensitivity(Qt::CaseSensitive);

    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(e_searchuser, &QLineEdit::textChanged, this, [this] { e_searchuserChange(); });
    connect(LB_allusers, &QListWidget::itemDoubleClicked, this, [this] { LB_allusersDblClick(); });
    connect(LB_allusers, &QListWidget::itemClicked, this, [this] { LB_allusersClick(); });
    connect(lb_selectedUsers, &QListWidget::itemDoubleClicked, this, [this] { lb_selectedUsersDblClick(); });
    connect(lb_selectedUsers, &QListWidget::itemClicked, this, [this] { lb_selectedUsersClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    LB_allusers->installEventFilter(this);
}

int ComputerUserDialog::compareUpper(const QString &a, const QString &b) const
{
    return collator_.compare(a.toUpper(), b.toUpper());
}

void ComputerUserDialog::FormCreate(const QListWidget &patients)
{
    LB_allusers->clear();
    for (int i = 0; i < patients.count(); ++i) {
        const QListWidgetItem *p = patients.item(i);
        auto *item = new QListWidgetItem(p->text(), LB_allusers);
        item->setData(CodeRole, p->data(CodeRole));
    }
}

void ComputerUserDialog::e_searchuserChange()
{
    Timer1->start(200);
}

void ComputerUserDialog::Timer1Timer()
{
    Timer1->stop();
    const QString key = e_searchuser->text().trimmed();
    if (key.isEmpty())
        return;
    for (int i = 0; i < LB_allusers->count(); ++i) {
        QListWidgetItem *item = LB_allusers->item(i);
        if (compareUpper(item->text(), key) >= 0) {
            LB_allusers->setCurrentItem(item);
            ShowDetails(codeOf(item));
            return;
        }
    }
}

bool ComputerUserDialog::LB_allusersKeyPress(int key, const QString &text)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        LB_allusersDblClick();
        return true;
    }
    if (key == Qt::Key_Backspace) {
        QString s = e_searchuser->text();
        s.chop(1);
        e_searchuser->setText(s);
        return true;
    }
    if (!text.isEmpty() && text.at(0).isPrint()) {
        e_searchuser->setText(e_searchuser->text() + text);
        return true;
    }
    return false;
}

bool ComputerUserDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LB_allusers && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (LB_allusersKeyPress(k->key(), k->text()))
            return true;
    }
    return SmallDialog::eventFilter(watched, event);
}

void ComputerUserDialog::LB_allusersDblClick()
{
    QListWidgetItem *item = LB_allusers->currentItem();
    if (!item)
        return;
    lb_selectedUsers->addItem(LB_allusers->takeItem(LB_allusers->row(item)));
    e_searchuser->clear();
}

void ComputerUserDialog::LB_allusersClick()
{
    ShowDetails(codeOf(LB_allusers->currentItem()));
}

void ComputerUserDialog::lb_selectedUsersDblClick()
{
    QListWidgetItem *item = lb_selectedUsers->currentItem();
    if (!item)
        return;
    item = lb_selectedUsers->takeItem(lb_selectedUsers->row(item));
    int at = LB_allusers->count();
    for (int i = 0; i < LB_allusers->count(); ++i) {
        if (compareUpper(LB_allusers->item(i)->text(), item->text()) >= 0) {
            at = i;
            break;
        }
    }
    LB_allusers->insertItem(at, item);
    LB_allusers->setCurrentItem(item);
}

void ComputerUserDialog::lb_selectedUsersClick()
{
    ShowDetails(codeOf(lb_selectedUsers->currentItem()));
}

void ComputerUserDialog::BitBtn3Click()
{
    const SlotListing listing = slots_.ReadSlots(SlotListKind::PickWindow);
    lb_selectedUsers->clear();
    lb_selectedUsers->addItems(listing.entries);
}

void ComputerUserDialog::BitBtn2Click()
{
    ShowMessageDlg(QStringLiteral("Na mit képzelsz, minden még nem működhet!"), MsgDlgType::Information, mbOK);
}

void ComputerUserDialog::Button1Click()
{
    for (const QString &line : slots_.Survey())
        Memo1->appendPlainText(line);
}

void ComputerUserDialog::ShowDetails(qint32 code)
{
    const std::optional<PatientDetails> d = code < 0 ? std::nullopt : ReadPatientDetails(dm_, code);
    l_name->setText(d ? d->name : QString());
    l_keresztnev->setText(d ? d->firstName : QString());
    l_born->setText(d ? d->born : QString());
    l_sex->setText(d ? d->sex : QString());
    l_ssn->setText(d ? d->taj : QString());
}

} // namespace sirmon
