#include "core/ui/messagedialogs.h"
#include "core/texttables.h"
#include "core/timerinterval.h"
#include "core/ui/accentrows.h"
#include "core/ui/titlewidth.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace sirmon {

namespace {

QMessageBox::Icon iconOf(DialogType t)
{
    switch (t) {
    case DialogType::Warning: return QMessageBox::Warning;
    case DialogType::Error: return QMessageBox::Critical;
    case DialogType::Information: return QMessageBox::Information;
    case DialogType::Confirmation: return QMessageBox::Question;
    case DialogType::Custom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// In the program's language, as the texts and the buttons of the box are.
QString captionOf(DialogType t)
{
    switch (t) {
    case DialogType::Warning: return MessageTable[MessageId::WarningCaption];
    case DialogType::Error: return MessageTable[MessageId::ErrorCaption];
    case DialogType::Information: return MessageTable[MessageId::InformationCaption];
    case DialogType::Confirmation: return MessageTable[MessageId::ConfirmationCaption];
    case DialogType::Custom: break;
    }
    return QCoreApplication::applicationName();
}

struct ButtonMap
{
    DialogButton::Button flag;
    QMessageBox::StandardButton standard;   // NoButton: a button of our own
    const char *text;
    QMessageBox::ButtonRole role;
};

// In the order the buttons appear; "All" has no standard button.
const ButtonMap kButtons[] = {
    {DialogButton::Yes, QMessageBox::Yes, nullptr, QMessageBox::YesRole},
    {DialogButton::No, QMessageBox::No, nullptr, QMessageBox::NoRole},
    {DialogButton::Ok, QMessageBox::Ok, nullptr, QMessageBox::AcceptRole},
    {DialogButton::Cancel, QMessageBox::Cancel, nullptr, QMessageBox::RejectRole},
    {DialogButton::Abort, QMessageBox::Abort, nullptr, QMessageBox::RejectRole},
    {DialogButton::Retry, QMessageBox::Retry, nullptr, QMessageBox::AcceptRole},
    {DialogButton::Ignore, QMessageBox::Ignore, nullptr, QMessageBox::AcceptRole},
    {DialogButton::All, QMessageBox::NoButton, "All", QMessageBox::AcceptRole},
    {DialogButton::NoToAll, QMessageBox::NoToAll, nullptr, QMessageBox::NoRole},
    {DialogButton::YesToAll, QMessageBox::YesToAll, nullptr, QMessageBox::YesRole},
};

} // namespace

int showMessageBoxDialog(const DialogRequest &r)
{
    QMessageBox box(iconOf(r.type), captionOf(r.type), QString(), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Texts carry server replies, file contents and patient names: never
    // rich text, so a crafted one shows no link, picture or markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(r.text);
    std::vector<std::pair<QAbstractButton *, int>> results;
    for (const ButtonMap &b : kButtons) {
        if (!(r.buttons & b.flag))
            continue;
        QAbstractButton *button = b.standard != QMessageBox::NoButton
                                      ? box.addButton(b.standard)
                                      : box.addButton(QString::fromLatin1(b.text), b.role);
        results.emplace_back(button, resultOfButton(b.flag));
        if (b.flag == r.defaultButton)
            if (auto *push = qobject_cast<QPushButton *>(button))
                box.setDefaultButton(push);
    }
    if (results.empty())
        results.emplace_back(box.addButton(QMessageBox::Ok), int(DialogResult::Ok));
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        makeRoomForAccents(label);
    // A short text leaves the box narrower than its caption ("Infor...tion"):
    // the box sizes itself from its layout when shown, so the caption's width
    // goes into the layout.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(box.windowTitle(), box.font()), 0, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));

    bool timedOut = false;
    QTimer timer;
    if (r.timed && r.seconds > 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &box, [&] {
            timedOut = true;
            box.done(0);
        });
        timer.start(timerIntervalMs(r.seconds));
    }
    box.exec();
    timer.stop();
    if (timedOut)
        return DialogResult::No;
    QAbstractButton *clicked = box.clickedButton();
    for (const auto &[button, result] : results)
        if (button == clicked)
            return result;
    // Closed by Escape or the window's close box: the class library answers Cancel.
    return DialogResult::Cancel;
}

void installWidgetDialogHandler()
{
    setDialogHandler(showMessageBoxDialog);
}

} // namespace sirmon
