// The windows whose texts go into the language template, in the order the
// template holds them, and how each is made to show its texts.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace sirmon {

class MainWindow;

// Shown: shown, given one round of message dispatching, saved and closed.
// Saved: saved without being shown.
enum class TemplateMode { Shown, Saved };

struct TemplateWindow
{
    QWidget *window = nullptr;
    bool owned = true;   // created for the template and freed after it
};

using TemplateFactory = std::function<TemplateWindow(MainWindow &main)>;

// Every window name the template knows, in its order, with its mode.
struct TemplateEntry
{
    const char *name;
    TemplateMode mode;
};
const std::vector<TemplateEntry> &templateWindowOrder();

// Registers (or replaces) how the window `name` is made; a window of the
// order list that nobody registered is skipped.
void registerTemplateWindow(const QString &name, TemplateFactory factory);
TemplateFactory templateWindowFactory(const QString &name);

} // namespace sirmon
