#include "core/ui/versionview.h"

namespace sirmon {

VersionView::VersionView(QWidget *parent, const QString &caption, InfoCategory category)
    : QLabel(parent), m_caption(caption), m_category(category)
{
    // The caption may come from a language file: shown as written, never as markup.
    setTextFormat(Qt::PlainText);
    refresh();
}

void VersionView::setCaption(const QString &caption)
{
    m_caption = caption;
    refresh();
}

void VersionView::setInfoCategory(InfoCategory category)
{
    m_category = category;
    refresh();
}

QString VersionView::labelText() const
{
    return versionLabelText(m_caption, versionInfoValue(programVersionInfo(), m_category));
}

void VersionView::refresh() { setText(labelText()); }

} // namespace sirmon
