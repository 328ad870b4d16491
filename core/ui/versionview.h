// A label showing one of the program's version values after its caption.
#pragma once
#include "core/versioninfo.h"

#include <QLabel>

namespace sirmon {

class TVersionView : public QLabel
{
    Q_OBJECT
    // The prefix a language file translates; the value stays as read.
    Q_PROPERTY(QString caption READ Caption WRITE setCaption)
public:
    explicit TVersionView(QWidget *parent = nullptr, const QString &caption = {},
                          TInfoCategory category = TInfoCategory::icVersion);

    QString Caption() const { return caption_; }
    void setCaption(const QString &caption);
    TInfoCategory InfoCategory() const { return category_; }
    void setInfoCategory(TInfoCategory category);

    // What the label shows: caption + " " + value.
    QString GetLabelText() const;
    // The same text, for program code.
    QString GetInfoText() const { return GetLabelText(); }
    // Shows the current values again (after the test seam changed them).
    void refresh();

private:
    QString caption_;
    TInfoCategory category_;
};

} // namespace sirmon
