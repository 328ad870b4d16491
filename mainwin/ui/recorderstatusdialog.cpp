/*
 * Builds and fills the recorder status window: two framed groups, one per user, each holding a
 * mode label and a recordings-count label, then a read-only raw status line and an exit button
 * that closes the window with Ok. userGroup hands back its two new labels through reference
 * parameters, so the constructor stores them straight into the dialog's fields. The labels read
 * "?" until showUserState replaces them.
 */
#include "mainwin/ui/recorderstatusdialog.h"
#include "core/ui/captionbevel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sirmon {

namespace {

CaptionBevel *userGroup(const QString &title, const char *name, QLabel *&mode, const char *modeName, QLabel *&count,
                    const char *countName)
{
    // The frame is made without a parent and becomes the dialog's child once the constructor's
    // layout is installed on the dialog.
    auto *box = new CaptionBevel(nullptr, title, BevelShape::Frame);
    box->setObjectName(QLatin1String(name));
    setComponentClass(box, "THNBevel");
    box->setFixedSize(377, 81);
    mode = new QLabel(QStringLiteral("?"));
    mode->setObjectName(QLatin1String(modeName));
    count = new QLabel(QStringLiteral("?"));
    count->setObjectName(QLatin1String(countName));
    auto *form = new QFormLayout(box);
    // The labels start below the caption in the frame's top edge.
    form->setContentsMargins(12, box->captionEdgeRow() + 10, 12, 8);
    form->addRow(QStringLiteral("Üzemmód:"), mode);
    form->addRow(QStringLiteral("Felvételek száma:"), count);
    // Each label's class name joins the group's name and a suffix, so "HNBevel1" gives
    // "HNBevel1ModeLabel" and "HNBevel1CountLabel".
    const QByteArray labels(name);
    setComponentClass(form->labelForField(mode), "TLabel", (labels + "ModeLabel").constData());
    setComponentClass(form->labelForField(count), "TLabel", (labels + "CountLabel").constData());
    return box;
}

} // namespace

RecorderStatusDialog::RecorderStatusDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("StatuszForm"));
    setWindowTitle(QStringLiteral("VISTU státusz"));

    firstUserGroup = userGroup(QStringLiteral("Első felhasználó"), "HNBevel1", firstUserModeLabel, "U1Mode",
                               firstUserCountLabel, "U1DB");
    secondUserGroup = userGroup(QStringLiteral("Második felhasználó"), "HNBevel2", secondUserModeLabel, "u2mode",
                                secondUserCountLabel, "u2db");
    rawStatusEdit = new QLineEdit(this);
    rawStatusEdit->setObjectName(QStringLiteral("dump"));
    rawStatusEdit->setReadOnly(true);
    exitButton = new QPushButton(QStringLiteral("Kilépés"), this);
    exitButton->setObjectName(QStringLiteral("ExitBtn"));
    setComponentClass(exitButton, "TBitBtn");
    exitButton->setDefault(true);
    connect(exitButton, &QPushButton::clicked, this, &RecorderStatusDialog::closeStatus);

    // The two groups sit side by side above the raw status line, and the stretch pushes the exit
    // button to the right.
    auto *groups = new QHBoxLayout;
    groups->addWidget(firstUserGroup);
    groups->addWidget(secondUserGroup);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exitButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(rawStatusEdit);
    layout->addLayout(buttons);
}

} // namespace sirmon

namespace sirmon {

void RecorderStatusDialog::showUserState(const LegacyUserState &state, bool debugMode)
{
    // 255 marks an empty slot, so a count of 255 shows "-" and a count of 7 shows "7". Only the
    // counts are mapped this way; the mode number is shown as read.
    const auto count = [](int n) { return n == 255 ? QStringLiteral("-") : QString::number(n); };
    // What the link has not read shows as "-", like an empty slot.
    const QString none = QStringLiteral("-");
    firstUserModeLabel->setText(state.known ? QString::number(state.user1Mode) : none);
    firstUserCountLabel->setText(state.known ? count(state.user1Count) : none);
    secondUserModeLabel->setText(state.known ? QString::number(state.user2Mode) : none);
    secondUserCountLabel->setText(state.known ? count(state.user2Count) : none);
    // At most the reply's first 8 bytes are shown, as spaced upper-case hex, so bytes 0x0a and
    // 0xff give "0A FF". Outside debug mode the line is emptied as well as hidden.
    rawStatusEdit->setText(debugMode ? QString::fromLatin1(state.lastReply.left(8).toHex(' ')).toUpper() : QString());
    rawStatusEdit->setVisible(debugMode);
}

} // namespace sirmon
