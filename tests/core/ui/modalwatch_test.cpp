// The bound on modal windows that every widget test runs under.
#include "tests/support/modalwatch.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Closing asks first, and the answer is no: only the plain dialog's ending gets it closed.
class RefusingDialog : public QDialog
{
public:
    void done(int) override { ++refusals; }
    int refusals = 0;
};

TEST(ModalWatch, ADialogNothingClosesFailsTheTestByNameAndIsClosed)
{
    const auto watch = testenv::watchModalWindows(std::chrono::milliseconds(300));
    QDialog plain;
    plain.setWindowTitle(QStringLiteral("Left open"));
    QElapsedTimer clock;
    clock.start();
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = plain.exec(), "for the modal window QDialog \"Left open\" to close");
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_LT(clock.elapsed(), 20000);

    RefusingDialog refusing;
    EXPECT_NONFATAL_FAILURE(refusing.exec(), "to close");
    EXPECT_EQ(refusing.refusals, 1);
    EXPECT_FALSE(refusing.isVisible());
}

TEST(ModalWatch, ADialogClosedInTimeIsLeftAlone)
{
    const auto watch = testenv::watchModalWindows(std::chrono::milliseconds(2000));
    QDialog quick;
    QTimer::singleShot(100, &quick, [&quick] { quick.accept(); });
    EXPECT_EQ(quick.exec(), QDialog::Accepted);
}

} // namespace
