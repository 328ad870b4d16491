#include "core/ui/versionview.h"

namespace sirmon {

VersionView::VersionView(QWidget *parent, const QString &caption, TInfoCategory category)
    : QLabel(parent), caption_(caption), category_(category)
{
    refresh();
}

void VersionView::setCaption(const QString &caption)
{
    caption_ = caption;
    refresh();
}

void VersionView::setInfoCategory(TInfoCategory category)
{
    category_ = category;
    refresh();
}

QString VersionView::GetLabelText() const
{
    return VersionLabelText(caption_, VersionInfoValue(programVersionInfo(), category_));
}

void VersionView::refresh() { setText(GetLabelText()); }

} // namespace sirmon
