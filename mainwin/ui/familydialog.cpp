#include "mainwin/ui/familydialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sirmon {

FamilyDialog::FamilyDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("FamilyDlg"));
    setWindowTitle(QStringLiteral("Figyelmeztetés"));

    Label1 = new QLabel(QStringLiteral("Vistu nem üres! Folytatja?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setComponentClass(Label1, "TLabel");
    auto *buttons = new QHBoxLayout;
    auto add = [&](const QString &caption, const char *name, int result) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        setComponentClass(b, "TBitBtn");
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
        return b;
    };
    NoBtn = add(QStringLiteral("Nem"), "NoBtn", mrNo);
    YesBtn = add(QStringLiteral("Igen"), "YesBtn", mrYes);
    User2Btn = add(QStringLiteral("2. felhasználó"), "User2Btn", mrSecondUser);
    NoBtn->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
}

} // namespace sirmon
