/*
 * Builds the three-button warning window. Each button closes the dialog with its own result:
 * DialogResult::No, DialogResult::Yes or mrSecondUser. No is the default button, so Enter answers
 * no.
 */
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

    questionLabel = new QLabel(QStringLiteral("Vistu nem üres! Folytatja?"), this);
    questionLabel->setObjectName(QStringLiteral("Label1"));
    setComponentClass(questionLabel, "TLabel");
    auto *buttons = new QHBoxLayout;
    // The helper creates the button with the shared component class, wires its click to done with
    // the given result and appends it to the row. The row order is therefore No, Yes, second user.
    auto add = [&](const QString &caption, const char *name, int result) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        setComponentClass(b, "TBitBtn");
        // The result is captured by value, so each button keeps its own code after the helper
        // returns.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(b);
        return b;
    };
    noButton = add(QStringLiteral("Nem"), "NoBtn", DialogResult::No);
    yesButton = add(QStringLiteral("Igen"), "YesBtn", DialogResult::Yes);
    secondUserButton = add(QStringLiteral("2. felhasználó"), "User2Btn", mrSecondUser);
    noButton->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(questionLabel);
    layout->addLayout(buttons);
}

} // namespace sirmon
