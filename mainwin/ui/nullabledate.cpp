#include "mainwin/ui/nullabledate.h"

#include "core/dialogs.h"
#include "core/globals.h"
#include "core/texttables.h"
#include "core/typeddate.h"
#include "core/ui/beep.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <optional>
#include <utility>

namespace sirmon {

namespace {

// Below any birth or recording date the program handles.
QDate emptyDate() { return QDate(1800, 1, 1); }

constexpr qsizetype MaxTypedLength = 24;

// What the reader takes; of the blanks only the one a key types.
bool isDateCharacter(QChar c)
{
    return (c.isDigit() && c.unicode() < 128) || (c.isSpace() ? c == u' ' : isDateSeparator(c));
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

// The edit's own section editing takes typed digits section by section and
// lets a typed separator jump over a section it has just left by itself
// ("1961-03-15" became 1961-01-03). Here the text typed is the date: it is
// shown as typed and read as a whole when the user leaves the field; the
// edit's sections are left to the arrow keys and the wheel.
class TypedDateEntry : public QObject
{
public:
    explicit TypedDateEntry(QDateEdit *edit) : QObject(edit), m_edit(edit)
    {
        setObjectName(QStringLiteral("typedDateEntry"));
        edit->installEventFilter(this);
        // Set from outside (a calendar, the program) while a date is typed:
        // what was typed is no longer what the field means.
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            if (!m_applying)
                m_typing = false;
        });
    }

    // Takes the typed date. False when it was refused: the user is told.
    bool commit()
    {
        if (!m_refused.isEmpty()) {
            tellRefusal();
            return false;
        }
        if (!m_typing)
            return true;
        const std::optional<QDate> date = typedDate();
        if (!date) {
            m_refused = m_typed;
            drop();
            tellRefusal();
            return false;
        }
        m_typing = false;
        show(*date);
        return true;
    }

    // The typed text goes; the field shows its date again.
    void drop()
    {
        m_typing = false;
        show(m_edit->date());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_edit)
            return false;
        if (event->type() == QEvent::KeyPress)
            return keyPressed(*static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::FocusOut)
            focusLost(static_cast<QFocusEvent *>(event)->reason());
        return false;
    }

private:
    // True when the key is handled here.
    bool keyPressed(const QKeyEvent &k)
    {
        const int key = k.key();
        if (isModifierKey(key) || m_edit->isReadOnly())
            return false;
        const bool plain = !(k.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const QString text = k.text();
        if (k.matches(QKeySequence::Paste)) {
            type(QApplication::clipboard()->text());
            return true;
        }
        if (plain && text.size() == 1 && text[0].isPrint()) {
            type(text);
            return true;
        }
        switch (key) {
        case Qt::Key_Backspace:
            if (!m_typing)
                begin(m_edit->date() <= m_edit->minimumDate() ? QString() : shownText(m_edit->date()));
            m_typed.chop(1);
            showTyped();
            return true;
        case Qt::Key_Delete:
            // The whole date at once: the field may stand empty.
            if (!m_typing)
                begin(QString());
            showTyped();
            return true;
        case Qt::Key_Escape:
            if (!m_typing)
                return false;
            drop();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if ((m_typing || !m_refused.isEmpty()) && !commit())
                return true;
            // Tab leaves the field as it leaves any other: the edit would
            // step through its sections first, from the one last clicked.
            if (plain && m_edit->sectionCount() > 0)
                m_edit->setCurrentSectionIndex(key == Qt::Key_Tab && !(k.modifiers() & Qt::ShiftModifier)
                                                   ? m_edit->sectionCount() - 1
                                                   : 0);
            return false;
        default:
            // Leaving the field, its arrows or a shortcut: the typed date
            // first; a refused one keeps the user here.
            return (m_typing || !m_refused.isEmpty()) && !commit();
        }
    }

    void focusLost(Qt::FocusReason reason)
    {
        // Another window in front (a message, a menu) leaves the typing as it is.
        if (!m_typing || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        if (typedDate()) {
            commit();
            return;
        }
        // Not told at once: a button that took the focus runs its click
        // first, and whatever reads the date asks commitTypedDates(), which
        // tells it then.
        m_refused = m_typed;
        drop();
        systemBeep();
        QTimer::singleShot(0, this, [this] {
            if (!m_refused.isEmpty() && m_edit->isVisible())
                tellRefusal();
            m_refused.clear();
        });
    }

    // A character that belongs to no date is refused with a beep and leaves
    // the field as it was.
    void type(const QString &text)
    {
        QString taken;
        for (QChar c : text) {
            if (!isDateCharacter(c) || (m_typing ? m_typed.size() : 0) + taken.size() >= MaxTypedLength) {
                systemBeep();
                break;
            }
            taken += c;
        }
        if (taken.isEmpty())
            return;
        if (!m_typing)
            begin(QString());
        m_typed += taken;
        showTyped();
    }

    void begin(const QString &start)
    {
        m_typing = true;
        m_refused.clear();
        m_typed = start;
    }

    std::optional<QDate> typedDate() const
    {
        const TypedDate t = readTypedDate(m_typed, dateOrderOf(m_edit->displayFormat()));
        const bool nullable = !m_edit->specialValueText().isEmpty();
        if (t.outcome == TypedDate::Empty && nullable)
            return m_edit->minimumDate();
        if (t.outcome != TypedDate::Date)
            return std::nullopt;
        const bool inRange = (nullable ? t.date > m_edit->minimumDate() : t.date >= m_edit->minimumDate())
                             && t.date <= m_edit->maximumDate();
        return inRange ? std::optional<QDate>(t.date) : std::nullopt;
    }

    void tellRefusal()
    {
        const QString typed = std::exchange(m_refused, QString());
        const QString text = MessageTable[MessageId::InvalidDate] + QLatin1Char(' ') + typed + QLatin1Char('\n')
                             + MessageTable[MessageId::DateTypedAs] + QLatin1Char(' ')
                             + QDate::currentDate().toString(m_edit->displayFormat());
        showMessageDlg(text, DialogType::Error, DialogButton::Ok);
        m_edit->setFocus(Qt::OtherFocusReason);
    }

    QString shownText(const QDate &date) const
    {
        return date <= m_edit->minimumDate() && !m_edit->specialValueText().isEmpty()
                   ? m_edit->specialValueText()
                   : date.toString(m_edit->displayFormat());
    }

    // The edit's own handling never sees the typed text: its section logic
    // would rewrite it on every change.
    void setLineText(const QString &text)
    {
        QLineEdit *line = m_edit->findChild<QLineEdit *>();
        if (!line)
            return;
        const QSignalBlocker quiet(line);
        line->setText(text);
        line->setCursorPosition(int(text.size()));
    }

    void showTyped() { setLineText(m_typed); }

    void show(const QDate &date)
    {
        m_applying = true;
        if (date != m_edit->date())
            m_edit->setDate(date);
        m_applying = false;
        setLineText(shownText(m_edit->date()));
    }

    QDateEdit *m_edit;
    bool m_typing = false;
    bool m_applying = false;
    QString m_typed;
    QString m_refused;   // refused when the focus left, not told yet
};

TypedDateEntry *entryOf(const QDateEdit *edit)
{
    return edit->findChild<TypedDateEntry *>(QStringLiteral("typedDateEntry"), Qt::FindDirectChildrenOnly);
}

QList<QDateEdit *> dateEditsOf(QWidget *window)
{
    QList<QDateEdit *> edits = window->findChildren<QDateEdit *>();
    if (auto *self = qobject_cast<QDateEdit *>(window))
        edits.prepend(self);
    return edits;
}

} // namespace

void makeDateEditNullable(QDateEdit *edit)
{
    edit->setMinimumDate(emptyDate());
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDisplayFormat(qtDateFormatOf(ShortDateFormat));
    edit->setDate(emptyDate());
    if (!entryOf(edit))
        new TypedDateEntry(edit);
}

QDate nullableDate(const QDateEdit *edit)
{
    const QDate d = edit->date();
    return d <= edit->minimumDate() ? QDate() : d;
}

void setNullableDate(QDateEdit *edit, const QDate &date)
{
    edit->setDate(date.isValid() && date > edit->minimumDate() ? date : edit->minimumDate());
    if (TypedDateEntry *entry = entryOf(edit))
        entry->drop();
}

bool commitTypedDates(QWidget *window)
{
    for (QDateEdit *edit : dateEditsOf(window))
        if (TypedDateEntry *entry = entryOf(edit); entry && !entry->commit())
            return false;
    return true;
}

void applyShortDateFormat(QWidget *window)
{
    for (QDateEdit *edit : dateEditsOf(window)) {
        if (TypedDateEntry *entry = entryOf(edit)) {
            edit->setDisplayFormat(qtDateFormatOf(ShortDateFormat));
            entry->drop();
        }
    }
}

} // namespace sirmon
