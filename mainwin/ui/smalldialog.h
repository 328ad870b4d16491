// Base of the program's small dialogs: modal results numbered as the dialog
// layer numbers them, the current language applied whenever one is shown, and
// an optional place kept in the settings file.
#pragma once
#include "core/dialogs.h"
#include "core/ui/language.h"

#include <QDialog>
#include <QString>
#include <functional>

namespace sirmon {

class SmallDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SmallDialog(QWidget *parent = nullptr);

    // Closing by the window's frame or Escape answers DialogResult::Cancel.
    void reject() override;
    void done(int result) override;

    // The settings section that holds the place, empty when none is kept.
    const QString &positionSection() const { return m_positionSection; }

protected:
    void showEvent(QShowEvent *event) override;
    // Takes the place stored in `section` now and stores it back on close.
    void keepPositionIn(const QString &section);

private:
    QString m_positionSection;
};

// Closes the dialog with `result` when `widget` is clicked (labels, frames and
// animations have no click of their own).
void closeOnClick(SmallDialog *dialog, QWidget *widget, int result);

} // namespace sirmon
