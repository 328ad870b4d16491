#include "core/ui/messagedialogs.h"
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

QMessageBox::Icon iconOf(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return QMessageBox::Warning;
    case MsgDlgType::Error: return QMessageBox::Critical;
    case MsgDlgType::Information: return QMessageBox::Information;
    case MsgDlgType::Confirmation: return QMessageBox::Question;
    case MsgDlgType::Custom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

QString captionOf(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return QStringLiteral("Warning");
    case MsgDlgType::Error: return QStringLiteral("Error");
    case MsgDlgType::Information: return QStringLiteral("Information");
    case MsgDlgType::Confirmation: return QStringLiteral("Confirmation");
    case MsgDlgType::Custom: break;
    }
    return QCoreApplication::applicationName();
}

struct ButtonMap
{
    MsgDlgButton flag;
    QMessageBox::StandardButton standard;   // NoButton: a button of our own
    const char *text;
    QMessageBox::ButtonRole role;
};

// In the order the buttons appear; "All" has no standard button.
const ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, nullptr, QMessageBox::YesRole},
    {mbNo, QMessageBox::No, nullptr, QMessageBox::NoRole},
    {mbOK, QMessageBox::Ok, nullptr, QMessageBox::AcceptRole},
    {mbCancel, QMessageBox::Cancel, nullptr, QMessageBox::RejectRole},
    {mbAbort, QMessageBox::Abort, nullptr, QMessageBox::RejectRole},
    {mbRetry, QMessageBox::Retry, nullptr, QMessageBox::AcceptRole},
    {mbIgnore, QMessageBox::Ignore, nullptr, QMessageBox::AcceptRole},
    {mbAll, QMessageBox::NoButton, "All", QMessageBox::AcceptRole},
    {mbNoToAll, QMessageBox::NoToAll, nullptr, QMessageBox::NoRole},
    {mbYesToAll, QMessageBox::YesToAll, nullptr, QMessageBox::YesRole},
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
        results.emplace_back(box.addButton(QMessageBox::Ok), int(mrOk));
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
        return mrNo;
    QAbstractButton *clicked = box.clickedButton();
    for (const auto &[button, result] : results)
        if (button == clicked)
            return result;
    // Closed by Escape or the window's close box: the class library answers Cancel.
    return mrCancel;
}

void installWidgetDialogHandler()
{
    setDialogHandler(showMessageBoxDialog);
}

} // namespace sirmon
