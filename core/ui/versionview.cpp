#include "core/ui/versionview.h"

namespace sirmon {

TVersionView::TVersionView(QWidget *parent, const QString &caption, TInfoCategory category)
    : QLabel(parent), caption_(caption), category_(category)
{
    // The caption may come from a language file: shown as written, never as markup.
    setTextFormat(Qt::PlainText);
    refresh();
}

void TVersionView::setCaption(const QString &caption)
{
    caption_ = caption;
    refresh();
}

void TVersionView::setInfoCategory(TInfoCategory category)
{
    category_ = category;
    refresh();
}

QString TVersionView::GetLabelText() const
{
    return VersionLabelText(caption_, VersionInfoValue(programVersionInfo(), category_));
}

void TVersionView::refresh() { setText(GetLabelText()); }

} // namespace sirmon
