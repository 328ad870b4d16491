// A label showing one of the program's version values after its caption.
#pragma once
#include "core/versioninfo.h"

#include <QLabel>

namespace sirmon {

class VersionView : public QLabel
{
    Q_OBJECT
    // The prefix a language file translates; the value stays as read.
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit VersionView(QWidget *parent = nullptr, const QString &caption = {},
                          InfoCategory category = InfoCategory::Version);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    InfoCategory infoCategory() const { return m_category; }
    void setInfoCategory(InfoCategory category);

    // What the label shows: caption + " " + value.
    QString labelText() const;
    // The same text, for program code.
    QString infoText() const { return labelText(); }
    // Shows the current values again (after the test seam changed them).
    void refresh();

private:
    QString m_caption;
    InfoCategory m_category;
};

} // namespace sirmon
