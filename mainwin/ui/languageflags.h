// The language menu shared by the preferences dialog and the setup wizard:
// its sixteen languages, their flags (il_nyelv) and the menu itself.
#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QWidget;

namespace sirmon {

inline constexpr int LanguageCount = 16;
// A language item's tag is its index times this.
inline constexpr int LanguageTagStep = 65536;

// "English", "Magyar", ... "Special", by language index.
const QStringList &languageNames();
// The flag of language `index` (16 x 11); a null icon outside 0..15.
QIcon languageFlag(int index);

// PU_nyelv: one item per language (named English1, Magyar1, ..., with its
// tag as data and its flag), each calling `chosen` with its index.
QMenu *makeLanguageMenu(QWidget *parent, const std::function<void(int index)> &chosen);

} // namespace sirmon
