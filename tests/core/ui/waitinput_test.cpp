// What a wait that holds the user's input lets through: input and close
// requests come as the platform plugin queues them for the window system.
#include "core/pumpwait.h"
#include "tests/support/windowsystem.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace sirmon;

namespace {

class CountingWindow : public QWidget
{
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        ++closes;
        e->accept();
    }
};

} // namespace

TEST(WaitInput, HoldsClicksKeysAndShortcutsButNeverTheWindowSystemsClose)
{
    CountingWindow main;
    auto *button = new QPushButton(QStringLiteral("Töröl"), &main);
    auto *action = new QAction(&main);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    main.addAction(action);
    int clicks = 0, shortcuts = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QObject::connect(action, &QAction::triggered, [&] { ++shortcuts; });
    main.setGeometry(100, 100, 300, 200);
    main.show();
    button->setFocus();
    // The busy window of the wait, whose cancel still takes the user's click.
    QDialog busy;
    auto *cancel = new QPushButton(QStringLiteral("Mégsem"), &busy);
    (new QVBoxLayout(&busy))->addWidget(cancel);
    int cancels = 0;
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
    busy.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&busy));

    // A key the button would take (Space clicks it) and the window's shortcut.
    struct Input { const char *what; std::function<void()> give; };
    const Input held[] = {
        {"a click", [&] { testenv::windowSystemClick(button); }},
        {"Space on the focused button", [&] { testenv::windowSystemKey(&main, Qt::Key_Space); }},
        {"the window's shortcut", [&] { testenv::windowSystemKey(&main, Qt::Key_D, Qt::ControlModifier); }},
    };
    int cancelsBeforeClose = -1;
    QTimer::singleShot(0, [&] {
        for (const Input &i : held)
            i.give();
        testenv::windowSystemClick(cancel);
        testenv::windowSystemClose(&main);
    });
    const bool closedInWait = pumpUntil(
        [&] {
            if (main.closes > 0 && cancelsBeforeClose < 0)
                cancelsBeforeClose = cancels;
            return main.closes > 0;
        },
        20000, PumpInput::Hold, [&busy](const QObject *receiver) { return receiver == busy.windowHandle(); });
    EXPECT_TRUE(closedInWait) << "the close waited for the end of the wait";
    EXPECT_EQ(cancelsBeforeClose, 1) << "the busy window's cancel did not take its click";
    EXPECT_FALSE(main.isVisible());

    // Nothing held comes late either: the user acted on a busy program.
    main.show();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(main.closes, 1);

    // The same input outside a wait reaches its targets: the cases can fail.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    button->setFocus();
    for (const Input &i : held)
        i.give();
    EXPECT_TRUE(pumpUntil([&] { return clicks == 2 && shortcuts == 1; }, 5000))
        << "clicks " << clicks << ", shortcuts " << shortcuts;
}

TEST(WaitInput, AQuestionAskedInsideAHoldingWaitTakesItsAnswer)
{
    QDialog question;
    auto *yes = new QPushButton(QStringLiteral("Igen"), &question);
    (new QVBoxLayout(&question))->addWidget(yes);
    QObject::connect(yes, &QPushButton::clicked, &question, &QDialog::accept);
    int answer = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
            testenv::windowSystemClick(yes);
        });
        answer = question.exec();
    });
    EXPECT_TRUE(pumpUntil([&] { return answer >= 0; }, 10000, PumpInput::Hold)) << "the question was never answered";
    EXPECT_EQ(answer, QDialog::Accepted);
}
