/*
 * Shared dialog behaviour. Closing by the frame or Escape answers DialogResult::Cancel, and every
 * showing reapplies the current language. A dialog that called keepPositionIn takes its place from
 * the settings file and hands it back on each close through done. closeOnClick closes a dialog
 * with a chosen result on a left click of any widget.
 */
#include "mainwin/ui/smalldialog.h"
#include "core/windowpos.h"

#include <QEvent>
#include <QMouseEvent>

namespace sirmon {

namespace {

class ClickCloser : public QObject
{
public:
    // Parented to the dialog, so each filter is deleted along with it.
    ClickCloser(SmallDialog *dialog, int result) : QObject(dialog), m_dialog(dialog), m_result(result) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a left-button release closes the dialog. The event is swallowed, so the widget does
        // not act on it as well.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_dialog->done(m_result);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SmallDialog *m_dialog;
    int m_result;
};

} // namespace

SmallDialog::SmallDialog(QWidget *parent) : QDialog(parent) {}

void SmallDialog::reject()
{
    done(DialogResult::Cancel);
}

void SmallDialog::done(int result)
{
    // Stored only while a section is kept and the dialog is still on screen, so a hidden dialog's
    // geometry is never written.
    if (!m_positionSection.isEmpty() && isVisible())
        writeWindowPos(m_positionSection, {x(), y(), width(), height()});
    QDialog::done(result);
}

void SmallDialog::showEvent(QShowEvent *event)
{
    applyLanguage(this);
    QDialog::showEvent(event);
}

void SmallDialog::keepPositionIn(const QString &section)
{
    m_positionSection = section;
    // The current geometry serves as the default for each key the section lacks.
    const WindowPos pos = readWindowPos(section, {x(), y(), width(), height()});
    move(pos.left, pos.top);
    // A size of nothing would leave the user a window that cannot be found.
    if (pos.width > 0 && pos.height > 0)
        resize(pos.width, pos.height);
}

void closeOnClick(SmallDialog *dialog, QWidget *widget, int result)
{
    widget->installEventFilter(new ClickCloser(dialog, result));
}

} // namespace sirmon
