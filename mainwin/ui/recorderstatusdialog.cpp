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
    auto *box = new CaptionBevel(nullptr, title, TBevelShape::bsFrame);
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

    HNBevel1 = userGroup(QStringLiteral("Első felhasználó"), "HNBevel1", U1Mode, "U1Mode", U1DB, "U1DB");
    HNBevel2 = userGroup(QStringLiteral("Második felhasználó"), "HNBevel2", u2mode, "u2mode", u2db, "u2db");
    dump = new QLineEdit(this);
    dump->setObjectName(QStringLiteral("dump"));
    dump->setReadOnly(true);
    ExitBtn = new QPushButton(QStringLiteral("Kilépés"), this);
    ExitBtn->setObjectName(QStringLiteral("ExitBtn"));
    setComponentClass(ExitBtn, "TBitBtn");
    ExitBtn->setDefault(true);
    connect(ExitBtn, &QPushButton::clicked, this, &RecorderStatusDialog::ExitBtnClick);

    auto *groups = new QHBoxLayout;
    groups->addWidget(HNBevel1);
    groups->addWidget(HNBevel2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ExitBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(dump);
    layout->addLayout(buttons);
}

} // namespace sirmon

namespace sirmon {

void RecorderStatusDialog::ShowUserState(const LegacyUserState &state, bool debugMode)
{
    const auto count = [](int n) { return n == 255 ? QStringLiteral("-") : QString::number(n); };
    // What the link has not read shows as "-", like an empty slot.
    const QString none = QStringLiteral("-");
    U1Mode->setText(state.known ? QString::number(state.user1Mode) : none);
    U1DB->setText(state.known ? count(state.user1Count) : none);
    u2mode->setText(state.known ? QString::number(state.user2Mode) : none);
    u2db->setText(state.known ? count(state.user2Count) : none);
    dump->setText(debugMode ? QString::fromLatin1(state.lastReply.left(8).toHex(' ')).toUpper() : QString());
    dump->setVisible(debugMode);
}

} // namespace sirmon
