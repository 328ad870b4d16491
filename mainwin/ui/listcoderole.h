// The patient and recording lists' items carry their row's database code under this role.
#pragma once
#include <QListWidgetItem>
#include <Qt>

namespace sirmon {

constexpr int CodeRole = Qt::UserRole;

// The code of a list item; 0 (no row has it) for none.
inline qint32 codeOf(const QListWidgetItem *item)
{
    return item ? item->data(CodeRole).toInt() : 0;
}

} // namespace sirmon
