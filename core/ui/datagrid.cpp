/*
 * A table widget that adds per-column settings, a cell editor with an ellipsis or pick-list
 * button, and fixed title rows on top of QTableWidget. DataGrid keeps one GridColumn per column
 * through syncColumns; each column setter calls changed(), which refreshes the header titles and
 * repaints. GridDelegate sends all painting to drawCell and makes a DataGridCellEditor for each
 * edit; the editor fills itself once from the cell and commits through commitEditor. handleKey
 * filters the editor's keys and sends row and navigation keys back through forwardKeyFromEditor.
 * Row 0 of the fixed rows is shown by the horizontal header, and the grid's row 0 is then hidden.
 */
#include "core/ui/datagrid.h"

#include "core/datefmt.h"
#include "core/globals.h"
#include "core/tickcount.h"
#include "core/ui/beep.h"
#include "core/valuetext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace sirmon {

// ---------------------------------------------------------------- column items

void GridColumnTitle::setCaption(const QString &caption)
{
    m_caption = caption;
    // A title change goes through the owning column's changed(), which rewrites every header
    // title.
    m_column->changed();
}

void GridColumnTitle::setAlignment(GridAlignment alignment)
{
    m_alignment = alignment;
    m_column->changed();
}

QFont GridColumnTitle::font() const
{
    if (m_font)
        return *m_font;
    // With neither its own font nor a grid, the title uses the application font.
    return m_column->grid() ? m_column->grid()->font() : QApplication::font();
}

void GridColumnTitle::setFont(const QFont &font)
{
    m_font = font;
    m_column->changed();
}

void GridColumnTitle::restoreDefaults()
{
    // Unlike the other setters this does not call changed(); GridColumn::restoreDefaults calls it
    // after resetting the title.
    m_caption.reset();
    m_alignment.reset();
    m_font.reset();
}

GridColumn::GridColumn(DataGrid *grid, int internalCol) : m_grid(grid), m_internalCol(internalCol) {}

void GridColumn::setAlignment(GridAlignment alignment)
{
    m_alignment = alignment;
    changed();
}

void GridColumn::setFormat(GridColumnFormat format)
{
    // Setting the same format again keeps the display mask; a new format clears it.
    if (m_format == format)
        return;
    m_format = format;
    m_displayMask.clear();
    changed();
}

QColor GridColumn::color() const
{
    if (m_color)
        return *m_color;
    return m_grid ? m_grid->color() : QApplication::palette().color(QPalette::Base);
}

void GridColumn::setColor(const QColor &color)
{
    m_color = color;
    changed();
}

QFont GridColumn::font() const
{
    if (m_font)
        return *m_font;
    return m_grid ? m_grid->font() : QApplication::font();
}

void GridColumn::setFont(const QFont &font)
{
    m_font = font;
    changed();
}

QStringList &GridColumn::pickList()
{
    // The list is made empty on first call, so it exists after any call to this function, even one
    // that only reads.
    if (!m_pickList)
        m_pickList = std::make_unique<QStringList>();
    return *m_pickList;
}

bool GridColumn::readOnly() const
{
    // An explicit setting wins; otherwise the column is read-only when its grid lacks Editing, and
    // writable when it has no grid.
    if (m_readOnly)
        return *m_readOnly;
    return m_grid && !(m_grid->options() & GridOption::Editing);
}

void GridColumn::setReadOnly(bool on)
{
    // No changed() call here: nothing is repainted.
    m_readOnly = on;
}

void GridColumn::setDisplayMask(const QString &mask)
{
    m_displayMask = mask;
    changed();
}

void GridColumn::restoreDefaults()
{
    m_color.reset();
    m_font.reset();
    m_alignment.reset();
    m_readOnly.reset();
    m_pickList.reset();
    m_title.restoreDefaults();
    // The format, edit mask and display mask are left as they are.
    m_buttonStyle = GridButtonStyle::Auto;
    changed();
}

void GridColumn::changed()
{
    if (!m_grid)
        return;
    // Every column change rewrites all titles, not only this column's.
    m_grid->refreshTitles();
    m_grid->viewport()->update();
}

GridColumn *DataGridColumns::items(int index) const
{
    // Out-of-range indices give null, and every caller in this file checks for it.
    if (index < 0 || index >= count())
        return nullptr;
    return m_items[size_t(index)].get();
}

GridColumn *DataGridColumns::add()
{
    // The internal column number is the count at creation; move() does not renumber it.
    m_items.push_back(newItem(count()));
    return m_items.back().get();
}

void DataGridColumns::remove(int index)
{
    if (index >= 0 && index < count())
        m_items.erase(m_items.begin() + index);
}

void DataGridColumns::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // `to` is the final position. Example: [a,b,c,d] with move(0, 2) becomes [b,c,a,d].
    auto item = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(item));
}

std::unique_ptr<GridColumn> DataGridColumns::newItem(int internalCol)
{
    return std::make_unique<GridColumn>(m_grid, internalCol);
}

// ---------------------------------------------------------------- edit mask

QString inputMaskOf(const QString &editMask)
{
    // The edit mask has fields split by ';': field 0 is the pattern, field 1 is skipped, and the
    // first character of field 2 is the blank. An empty mask clears the line edit's mask.
    if (editMask.isEmpty())
        return {};
    QString mask;
    QChar blank = QLatin1Char('_');
    int field = 0;
    for (int i = 0; i < editMask.size(); ++i) {
        const QChar ch = editMask[i];
        // A backslash escapes only in the pattern field; both characters are copied so the line
        // edit still sees the escape.
        if (field == 0 && ch == QLatin1Char('\\') && i + 1 < editMask.size()) {
            mask += ch;
            mask += editMask[++i];
            continue;
        }
        if (ch == QLatin1Char(';')) {
            ++field;
            continue;
        }
        if (field == 2) {
            blank = ch;
            // Reading stops at the blank character, so anything after it is ignored.
            break;
        }
        if (field != 0)
            continue;
        switch (ch.unicode()) {
        case '!':
            // '!' is dropped.
            break;
        case '<':
            // "<>" becomes the line edit's '!' (case conversion off); a lone '<' is kept.
            if (i + 1 < editMask.size() && editMask[i + 1] == QLatin1Char('>')) {
                mask += QLatin1Char('!');
                ++i;
            } else {
                mask += ch;
            }
            break;
        case '0':
            // In the line edit's mask '9' requires a digit and '0' only allows one, so '0' and '9'
            // swap here.
            mask += QLatin1Char('9');
            break;
        case '9':
            mask += QLatin1Char('0');
            break;
        case '>': case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '#':
            mask += ch;
            break;
        case '/':
            // Example: "!00/00/0000;1;_" with '.' as DateSeparator becomes "99.99.9999;_".
            mask += DateSeparator;
            break;
        case 'N': case 'n': case 'X': case 'x': case 'D': case 'd': case 'H': case 'h':
        case 'B': case 'b': case '[': case ']': case '{': case '}':
            // Letters the line edit would read as placeholders stay literal.
            mask += QLatin1Char('\\');
            mask += ch;
            break;
        default:
            mask += ch;
        }
    }
    // With no third field the blank stays '_'.
    return mask + QLatin1Char(';') + blank;
}

// ---------------------------------------------------------------- drawing and editing glue

class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Each new editor becomes the grid's current editor, which commitEditor, canEditModify and
        // closeOpenEditor rely on.
        auto *editor = new DataGridCellEditor(m_grid, parent);
        m_grid->setEditor(editor);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *e = static_cast<DataGridCellEditor *>(editor);
        // Filled once: a cell written while editing (the pick list) must not
        // reset the editor's text kept at the start.
        if (e->row() < 0)
            e->fill(index.column(), index.row());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const override
    {
        // The model argument is ignored; commitEditor writes the cell itself and only when the
        // editor was modified.
        m_grid->commitEditor(static_cast<DataGridCellEditor *>(editor));
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override
    {
        // The editor covers the whole cell, so its button sits at the cell's right edge.
        editor->setGeometry(option.rect);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Default item painting is never used; drawCell draws text, colours and the background
        // picture.
        m_grid->drawCell(painter, option.rect, index.column(), index.row(),
                        option.state & QStyle::State_Selected, option.state & QStyle::State_HasFocus);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // The editor's own key handling runs first; when it declines a key, the standard
            // delegate filter handles Tab, Enter and Escape.
            if (auto *e = qobject_cast<DataGridCellEditor *>(object))
                if (e->handleKey(static_cast<QKeyEvent *>(event)))
                    return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DataGrid *m_grid;
};

// The editor's button: an ellipsis push button or a combo-box arrow.
class EditButton : public QAbstractButton
{
public:
    explicit EditButton(DataGridCellEditor *editor) : QAbstractButton(editor), m_editor(editor)
    {
        // With no focus, clicking the button leaves keyboard focus in the line edit.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            // Only the ellipsis acts on click; the pick list opens on press in mousePressEvent so
            // that a drag can follow.
            if (m_editor->editStyle() == GridEditStyle::Ellipsis)
                m_editor->grid()->editButtonPressed();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_editor->editStyle() == GridEditStyle::Ellipsis) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
            // Three square dots, each an eighth of the editor's height.
            const int side = qMax(1, m_editor->height() / 8);
            const int gap = qMax(1, side);
            const int total = 3 * side + 2 * gap;
            int x = (width() - total) / 2 + (isDown() ? 1 : 0);
            const int y = (height() - side) / 2 + (isDown() ? 1 : 0);
            for (int i = 0; i < 3; ++i, x += side + gap)
                p.fillRect(x, y, side, side, palette().color(QPalette::ButtonText));
        } else {
            QStyleOptionComboBox option;
            option.initFrom(this);
            option.rect = rect();
            option.subControls = QStyle::SC_ComboBoxArrow;
            option.activeSubControls = isDown() ? QStyle::SC_ComboBoxArrow : QStyle::SC_None;
            if (isDown())
                option.state |= QStyle::State_Sunken;
            const GridColumn *column = m_editor->grid()->columns().items(m_editor->col());
            // The arrow looks disabled when the column has no pick list.
            if (!column || !column->hasPickList())
                option.state &= ~QStyle::State_Enabled;
            QStyleOption arrow;
            arrow.initFrom(this);
            arrow.rect = rect().adjusted(2, 2, -2, -2);
            arrow.state = option.state;
            style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p, this);
            style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        QAbstractButton::mousePressEvent(event);
        // Press opens the list, or closes it when it is already open, through buttonPressed.
        if (event->button() == Qt::LeftButton && m_editor->editStyle() == GridEditStyle::PickList)
            m_editor->buttonPressed();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        QAbstractButton::mouseMoveEvent(event);
        // While the list is open, dragging from the button moves the list's current item under the
        // pointer.
        if (m_editor->listVisible())
            m_editor->buttonDragged(event->globalPosition().toPoint());
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release over the list chooses its current item before the button's own release
        // handling runs.
        if (m_editor->listVisible())
            m_editor->buttonReleasedAt(event->globalPosition().toPoint());
        QAbstractButton::mouseReleaseEvent(event);
    }

    // A second click on the button is not a double click.
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    DataGridCellEditor *m_editor;
};

// ---------------------------------------------------------------- pick list

GridPickList::GridPickList(DataGridCellEditor *editor)
    : QListWidget(nullptr), m_editor(editor), m_tick([] { return tickCount(); })
{
    // A frameless tool window that never takes focus: the editor keeps the keyboard, and handleKey
    // passes keys to the list.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int GridPickList::rowHeight() const
{
    // Eleven pixels cut the text of any larger font in half.
    return qMax(itemHeight, fontMetrics().height());
}

void GridPickList::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Escape) {
        // Backspace and Escape only clear the typed prefix; the selection stays.
        m_searchText.clear();
        return;
    }
    if (!text.isEmpty() && text[0].isPrint()) {
        const quint32 now = m_tick();
        // Unsigned subtraction stays correct when the tick counter wraps: 0x10 minus 0xFFFFFFF0
        // gives 0x20.
        if (quint32(now - m_searchTick) >= searchPauseMs)
            m_searchText.clear();
        m_searchTick = now;
        // Past searchMaxLength, further letters are not added, but the existing prefix is searched
        // again.
        if (m_searchText.size() < searchMaxLength)
            m_searchText += text[0];
        // The first item whose text starts with the prefix, ignoring case, becomes current; with
        // no match the current item stays.
        for (int i = 0; i < count(); ++i) {
            if (item(i)->text().startsWith(m_searchText, Qt::CaseInsensitive)) {
                setCurrentRow(i);
                break;
            }
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

void GridPickList::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    // A release inside the list accepts its current item; outside it closes the list without a
    // choice.
    m_editor->closeUp(viewport()->rect().contains(event->position().toPoint()));
}

// ---------------------------------------------------------------- cell editor

DataGridCellEditor::DataGridCellEditor(DataGrid *grid, QWidget *parent)
    : QLineEdit(parent), m_grid(grid)
{
    setFrame(false);
}

DataGridCellEditor::~DataGridCellEditor()
{
    // The list is a top-level window with no parent, so the editor deletes it.
    delete m_list;
}

void DataGridCellEditor::fill(int col, int row)
{
    m_col = col;
    m_row = row;
    GridColumn *column = m_grid->columns().items(col);
    // Ellipsis follows the column's button style; PickList needs Auto style, a pick list and a
    // writable column; everything else is Simple.
    m_style = GridEditStyle::Simple;
    if (column) {
        if (column->buttonStyle() == GridButtonStyle::Ellipsis)
            m_style = GridEditStyle::Ellipsis;
        else if (column->buttonStyle() == GridButtonStyle::Auto && column->hasPickList()
                 && !column->readOnly())
            m_style = GridEditStyle::PickList;
        setFont(column->font());
        const GridAlignment a = column->alignment();
        setAlignment(a == GridAlignment::Center ? Qt::AlignHCenter
                     : a == GridAlignment::Right ? Qt::AlignRight : Qt::AlignLeft);
    }
    // A pick list limited to its items makes the text read-only, and typed letters then choose
    // items by their first letter.
    setReadOnly(column && (column->readOnly() || (m_style == GridEditStyle::PickList && column->limitToList())));
    // 32767 is the line edit's own default length limit.
    setMaxLength(column && column->maxLength() > 0 ? column->maxLength() : 32767);
    // The mask is set before the text, so the cell text is laid into the mask.
    setInputMask(inputMaskOf(m_grid->getEditMask(col, row)));
    setText(m_grid->cells(col, row));
    // The start text is what commitEditor puts back when the typed value does not parse.
    m_startText = text();
    setModified(false);
    // The button is made once and kept; a later Simple fill only hides it.
    if (m_style != GridEditStyle::Simple && !m_button)
        m_button = new EditButton(this);
    if (m_button)
        m_button->setVisible(m_style != GridEditStyle::Simple);
    layoutButton();
    selectAll();
}

void DataGridCellEditor::layoutButton()
{
    // The button is as wide as a scroll bar, and the right text margin keeps text from running
    // under it.
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (m_style != GridEditStyle::Simple && m_button) {
        m_button->setGeometry(width() - buttonWidth, 0, buttonWidth, height());
        setTextMargins(2, 0, buttonWidth, 0);
    } else {
        setTextMargins(2, 0, 0, 0);
    }
}

void DataGridCellEditor::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutButton();
}

void DataGridCellEditor::dropDown()
{
    GridColumn *column = m_grid->columns().items(m_col);
    // Only a pick-list editor with a column opens a list, and never a second time while it is
    // shown.
    if (m_style != GridEditStyle::PickList || m_listVisible || !column)
        return;
    if (!m_list)
        m_list = new GridPickList(this);
    // The list is rebuilt on each opening from the column's current pick list, font and colour.
    m_list->clear();
    m_list->setFont(font());
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, column->color());
    m_list->setPalette(pal);
    m_list->addItems(column->pickList());
    const int rowHeight = m_list->rowHeight();
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        m_list->item(i)->setSizeHint(QSize(-1, rowHeight));
        widest = qMax(widest, m_list->fontMetrics().horizontalAdvance(m_list->item(i)->text()));
    }
    // Example: 10 items, 8 drop-down rows and rows of 16 give a height of 8 * 16 + 4 = 132, and
    // the width grows by a scroll bar because not all items fit.
    const int rows = qMin(m_list->count(), column->dropDownRows());
    const int height = rows * rowHeight + 4;
    int width = qMax(this->width(), widest + 8);
    if (m_list->count() > rows)
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_list->resize(qMax(this->width(), width), height);
    const QList<QListWidgetItem *> same = m_list->findItems(text(), Qt::MatchExactly);
    // The item matching the editor's text exactly is current; otherwise the first item is current,
    // and none is when the list is empty.
    m_list->setCurrentItem(same.isEmpty() ? m_list->item(0) : same.first());
    QPoint at = mapToGlobal(QPoint(0, this->height()));
    if (const QScreen *s = screen()) {
        // When the list would pass the bottom of the screen's available area, it opens above the
        // editor instead.
        if (at.y() + height > s->availableGeometry().bottom() + 1)
            at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    }
    m_list->move(at);
    m_list->show();
    m_listVisible = true;
    if (m_button)
        m_button->update();
}

void DataGridCellEditor::closeUp(bool accept)
{
    if (!m_listVisible)
        return;
    m_listVisible = false;
    // A drag from the button may leave the mouse grabbed by the list, so the grab is released
    // before hiding.
    if (QWidget::mouseGrabber() == m_list)
        m_list->releaseMouse();
    m_list->hide();
    if (m_button)
        m_button->update();
    // The choice is written to both the editor and the cell and marks the editor modified, so
    // commitEditor later validates and reports it.
    if (accept && m_list->currentItem() && m_grid->canEditModify()) {
        const QString value = m_list->currentItem()->text();
        setText(value);
        m_grid->setCells(m_col, m_row, value);
        setModified(true);
    }
}

void DataGridCellEditor::buttonPressed()
{
    if (m_listVisible)
        closeUp(false);
    else
        dropDown();
}

void DataGridCellEditor::buttonDragged(const QPoint &globalPos)
{
    const QPoint local = m_list->viewport()->mapFromGlobal(globalPos);
    if (QListWidgetItem *item = m_list->itemAt(local))
        m_list->setCurrentItem(item);
}

void DataGridCellEditor::buttonReleasedAt(const QPoint &globalPos)
{
    // A release outside the list leaves it open.
    if (m_list->rect().contains(m_list->mapFromGlobal(globalPos)))
        closeUp(true);
}

void DataGridCellEditor::chooseByFirstLetter(QChar ch)
{
    GridColumn *column = m_grid->columns().items(m_col);
    if (!column)
        return;
    // Choosing by letter writes the cell at once; with no line starting with that letter, nothing
    // changes.
    for (const QString &line : column->pickList()) {
        if (line.startsWith(ch, Qt::CaseInsensitive)) {
            setText(line);
            m_grid->setCells(m_col, m_row, line);
            setModified(true);
            return;
        }
    }
}

bool DataGridCellEditor::handleKey(QKeyEvent *event)
{
    // Returns true when the key is consumed; false lets the line edit handle it as usual.
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed[0].isPrint() && !ctrl && !alt;

    if (m_listVisible) {
        // With the list open, Enter and Alt+Up/Down accept the current item, Escape closes without
        // a choice, and typing and list movement keys go to the list.
        if (enter || key == Qt::Key_Escape || (alt && (key == Qt::Key_Up || key == Qt::Key_Down))) {
            closeUp(key != Qt::Key_Escape);
            return true;
        }
        if (printable || key == Qt::Key_Backspace || key == Qt::Key_Up || key == Qt::Key_Down
            || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            m_list->keyPressEvent(event);
            return true;
        }
    }
    // Alt+Up/Down opens the list for a pick list and is swallowed in every other style.
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (m_style == GridEditStyle::PickList)
            dropDown();
        return true;
    }
    // Row append, insert and delete keys are taken out of the editor and handled by the grid.
    if (m_grid->takesRowKey(event)) {
        m_grid->forwardKeyFromEditor(event);
        return true;
    }
    if (enter) {
        // Enter never ends editing here: Ctrl+Enter fires the ellipsis button, and a plain Enter
        // toggles between selecting all the text and selecting none.
        if (ctrl && m_style == GridEditStyle::Ellipsis) {
            m_grid->editButtonPressed();
        } else if (hasSelectedText() && selectedText() == text()) {
            deselect();
        } else {
            selectAll();
        }
        return true;
    }
    // Left at the start and Right at the end of unselected text leave the cell like the arrow keys
    // do.
    const bool navigation = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up
                            || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
                            || (ctrl && (key == Qt::Key_Home || key == Qt::Key_End))
                            || (key == Qt::Key_Left && cursorPosition() == 0 && !hasSelectedText())
                            || (key == Qt::Key_Right && cursorPosition() == text().size() && !hasSelectedText());
    if (navigation && !alt) {
        m_grid->forwardKeyFromEditor(event);
        return true;
    }
    if (printable) {
        // A character the grid refuses beeps and is swallowed.
        if (!m_grid->canEditAcceptKey(typed[0])) {
            systemBeep();
            return true;
        }
        // A read-only pick list turns a typed letter into a choice from the list.
        if (isReadOnly() && m_style == GridEditStyle::PickList) {
            chooseByFirstLetter(typed[0]);
            return true;
        }
    }
    const bool editing = printable || key == Qt::Key_Backspace || key == Qt::Key_Delete
                         || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut);
    // When the cell may not be changed, editing keys, paste and cut are swallowed.
    if (editing && !m_grid->canEditModify())
        return true;
    return false;
}

void DataGridCellEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a read-only pick list opens or closes the list instead of selecting a
    // word.
    if (m_style == GridEditStyle::PickList && isReadOnly()) {
        buttonPressed();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void DataGridCellEditor::focusOutEvent(QFocusEvent *event)
{
    // Losing focus or hiding closes the list without a choice.
    closeUp(false);
    QLineEdit::focusOutEvent(event);
}

void DataGridCellEditor::hideEvent(QHideEvent *event)
{
    closeUp(false);
    QLineEdit::hideEvent(event);
}

// ---------------------------------------------------------------- grid

DataGrid::DataGrid(QWidget *parent) : QTableWidget(parent)
{
    m_columns = createColumns();
    setItemDelegate(new GridDelegate(this));
    setWordWrap(false);
    verticalHeader()->hide();
    // Row heights are fixed, and rows may be as low as one pixel.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *title = horizontalHeader();
    title->setMinimumSectionSize(1);
    title->setDefaultSectionSize(m_defaultColWidth);
    // Titles do not react to clicks and are not highlighted with the selection.
    title->setSectionsClickable(false);
    title->setHighlightSections(false);
    title->setStretchLastSection(false);
    title->setFixedHeight(m_titleHeight);
    m_options = GridOption::FixedVertLine | GridOption::FixedHorzLine | GridOption::VertLine
               | GridOption::HorzLine | GridOption::ColSizing | GridOption::Editing;
    applyOptions();
    // A new grid has 5 columns and 5 rows; syncColumns gives it 5 GridColumn objects.
    setColumnCount(5);
    setRowCount(5);
    syncColumns();
    applyFixedRows();
    // A title dragged to another place moves the column's cells and item, not only the picture.
    connect(title, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        {
            // The header's own move is undone with its signals blocked, so this handler does not
            // run again; moveColumn then moves the data, keeping visual and logical order the
            // same.
            const QSignalBlocker block(horizontalHeader());
            horizontalHeader()->moveSection(to, from);
        }
        moveColumn(from, to);
    });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // The header shows row 0's text, so any change in row 0 rewrites the titles of the
                // changed columns.
                if (topLeft.row() == 0)
                    for (int c = topLeft.column(); c <= bottomRight.column(); ++c)
                        refreshTitle(c);
            });
}

DataGrid::~DataGrid() = default;

std::unique_ptr<DataGridColumns> DataGrid::createColumns()
{
    return std::make_unique<DataGridColumns>(this);
}

QString DataGrid::cells(int c, int r) const
{
    // QTableWidget takes the row first; this grid's accessors take the column first.
    const QTableWidgetItem *cell = item(r, c);
    return cell ? cell->text() : QString();
}

void DataGrid::setCells(int c, int r, const QString &text)
{
    if (c < 0 || c >= colCount() || r < 0 || r >= rowCount())
        return;
    // An empty text never creates an item, so cells that were never written stay without items.
    if (QTableWidgetItem *cell = item(r, c))
        cell->setText(text);
    else if (!text.isEmpty())
        setItem(r, c, new QTableWidgetItem(text));
}

void DataGrid::setRows(int rows)
{
    // At least one row stays, and fixed rows stay fewer than rows. Example: 3 fixed rows and
    // setRows(2) leave 1 fixed row.
    rows = qMax(1, rows);
    if (rows <= m_fixedRows)
        m_fixedRows = rows - 1;
    setRowCount(rows);
    applyFixedRows();
}

void DataGrid::setColCount(int cols)
{
    cols = qMax(1, cols);
    if (cols <= m_fixedCols)
        m_fixedCols = cols - 1;
    setColumnCount(cols);
    syncColumns();
}

int DataGrid::colWidths(int c) const
{
    return columnWidth(c);
}

void DataGrid::setColWidths(int c, int width)
{
    setColumnWidth(c, width);
}

int DataGrid::rowHeights(int r) const
{
    // Row 0 is hidden while there are fixed rows, so its height is reported as the header's.
    return r == 0 && m_fixedRows > 0 ? m_titleHeight : rowHeight(r);
}

void DataGrid::setRowHeights(int r, int height)
{
    if (r == 0) {
        // Row 0's height is also the header height, so the title row shown by the header follows
        // it.
        m_titleHeight = height;
        horizontalHeader()->setFixedHeight(height);
    }
    setRowHeight(r, height);
}

void DataGrid::setDefaultRowHeight(int height)
{
    m_defaultRowHeight = height;
    verticalHeader()->setDefaultSectionSize(height);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, height);
    // The title row takes the same new height.
    setRowHeights(0, height);
}

void DataGrid::setDefaultColWidth(int width)
{
    m_defaultColWidth = width;
    horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < colCount(); ++c)
        setColumnWidth(c, width);
}

void DataGrid::setFixedRows(int rows)
{
    // At least one row is left unfixed.
    m_fixedRows = qBound(0, rows, rowCount() - 1);
    applyFixedRows();
    viewport()->update();
}

void DataGrid::setFixedCols(int cols)
{
    m_fixedCols = qBound(0, cols, colCount() - 1);
    // Fixed columns change only drawing, editing and navigation; the header is not touched.
    viewport()->update();
}

void DataGrid::setOptions(GridOptions options)
{
    m_options = options;
    applyOptions();
}

QColor DataGrid::fixedColor() const
{
    return palette().color(QPalette::Button);
}

QColor DataGrid::color() const
{
    return palette().color(QPalette::Base);
}

void DataGrid::setRowCountMin(int rows)
{
    m_rowCountMin = qMax(0, rows);
    if (rowCount() < m_rowCountMin)
        setRows(m_rowCountMin);
    rowCountMinChanged();
}

void DataGrid::setBGImage(const QPixmap &image)
{
    m_bgImage = image;
    QImage inverted = image.toImage();
    // The inverted copy is what drawCell shows behind selected cells.
    inverted.invertPixels();
    m_bgImageInverted = QPixmap::fromImage(inverted);
    viewport()->update();
}

void DataGrid::setSelectedIndex(int col)
{
    // The current row is kept, but moved below the fixed rows if it lies among them.
    if (col >= 0 && col < colCount())
        setCurrentCell(qMax(currentRow(), m_fixedRows), col);
}

QString DataGrid::displayText(int c, int r) const
{
    const QString text = cells(c, r);
    const GridColumn *column = m_columns->items(c);
    if (!column)
        return text;
    // Every fixed row shows the title caption when one is set, whatever its cell holds.
    if (r < m_fixedRows && !column->title().caption().isEmpty())
        return column->title().caption();
    const QString mask = column->displayMask();
    if (mask.isEmpty())
        return text;
    if (column->format() == GridColumnFormat::Number) {
        double v = 0;
        // Text that does not parse as a number or date is shown as stored.
        if (tryStrToFloat(text, v))
            return formatFloat(mask, v);
    } else if (column->format() == GridColumnFormat::Date) {
        QDateTime dt;
        if (tryStrToDateTime(text, dt))
            return formatDateTime(mask, dt);
    }
    return text;
}

QString DataGrid::titleText(int c) const
{
    return displayText(c, 0);
}

void DataGrid::refreshTitle(int c)
{
    // The flag stops a nested refresh while header items are being changed.
    if (m_refreshing || c < 0 || c >= colCount())
        return;
    m_refreshing = true;
    QTableWidgetItem *header = horizontalHeaderItem(c);
    if (!header) {
        header = new QTableWidgetItem;
        setHorizontalHeaderItem(c, header);
    }
    header->setText(titleText(c));
    if (const GridColumn *column = m_columns->items(c)) {
        const GridAlignment a = column->title().alignment();
        header->setTextAlignment(Qt::AlignVCenter
                                 | (a == GridAlignment::Center ? Qt::AlignHCenter
                                    : a == GridAlignment::Right ? Qt::AlignRight : Qt::AlignLeft));
        header->setFont(column->title().font());
    }
    m_refreshing = false;
}

void DataGrid::refreshTitles()
{
    for (int c = 0; c < colCount(); ++c)
        refreshTitle(c);
}

void DataGrid::syncColumns()
{
    // Columns are removed from the end or added at the end, so existing columns keep their
    // settings.
    while (m_columns->count() > colCount())
        m_columns->remove(m_columns->count() - 1);
    while (m_columns->count() < colCount())
        m_columns->add();
    refreshTitles();
}

void DataGrid::applyOptions()
{
    // AnyKeyPressed makes typing start an edit.
    setEditTriggers(m_options & GridOption::Editing
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                              | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(m_options & GridOption::RowSelect ? SelectRows : SelectItems);
    setSelectionMode(m_options & GridOption::RangeSelect ? ContiguousSelection : SingleSelection);
    horizontalHeader()->setSectionResizeMode(m_options & GridOption::ColSizing ? QHeaderView::Interactive
                                                                                 : QHeaderView::Fixed);
    // Both line kinds switch on together; the view has a single grid-lines setting.
    setShowGrid(m_options & (GridOption::VertLine | GridOption::HorzLine));
    setTabKeyNavigation(m_options & GridOption::Tabs);
    horizontalHeader()->setSectionsMovable(m_options & GridOption::ColMoving);
}

void DataGrid::applyFixedRows()
{
    // The first fixed row is shown by the header so that it stays in view.
    horizontalHeader()->setVisible(m_fixedRows > 0);
    // Row 0 is hidden exactly while the header shows it.
    if (rowCount() > 0)
        setRowHidden(0, m_fixedRows > 0);
}

void DataGrid::closeOpenEditor()
{
    if (!m_editor)
        return;
    // The QPointer notices if commitData deletes the editor, and closeEditor is then skipped.
    QPointer<DataGridCellEditor> e = m_editor;
    commitData(e);
    if (e)
        closeEditor(e, QAbstractItemDelegate::NoHint);
    m_editor = nullptr;
}

void DataGrid::showEditor()
{
    const QModelIndex index = currentIndex();
    // AllEditTriggers opens the editor whatever the grid's edit triggers are.
    if (index.isValid() && state() != EditingState)
        edit(index, AllEditTriggers, nullptr);
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor)
        m_editor = nullptr;
    QTableWidget::closeEditor(editor, hint);
}

bool DataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Fixed cells are never edited.
    if (index.isValid() && isFixed(index.column(), index.row()))
        return false;
    return QTableWidget::edit(index, trigger, event);
}

bool DataGrid::canEditAcceptKey(QChar) const
{
    return true;
}

bool DataGrid::canEditModify() const
{
    // Editing must be on; the column is the open editor's, else the current one, and a cell
    // without a column object may be changed.
    if (!(m_options & GridOption::Editing))
        return false;
    const int c = m_editor ? m_editor->col() : currentColumn();
    const GridColumn *column = m_columns->items(c);
    return !column || !column->readOnly();
}

void DataGrid::editButtonPressed()
{
    if (onEditButtonPressed)
        onEditButtonPressed();
}

QString DataGrid::getEditMask(int c, int r)
{
    QString mask;
    if (const GridColumn *column = m_columns->items(c))
        mask = column->editMask();
    // The callback gets the mask by reference and may replace it for this cell.
    if (onEditMask)
        onEditMask(c, r, mask);
    return mask;
}

void DataGrid::commitEditor(DataGridCellEditor *editor)
{
    // The modified flag is cleared before anything else, so a second commit of the same edit does
    // nothing.
    if (!editor || !editor->isModified())
        return;
    const int c = editor->col();
    const int r = editor->row();
    editor->setModified(false);
    if (c < 0 || c >= colCount() || r < 0 || r >= rowCount())
        return;
    const GridColumn *column = m_columns->items(c);
    const GridColumnFormat format = column ? column->format() : GridColumnFormat::String;
    const QString text = editor->text();
    QString value = text;
    bool ok = true;
    if (format == GridColumnFormat::Number) {
        double v = 0;
        ok = tryStrToFloat(text, v);
        if (ok)
            value = floatToStr(v);
    } else if (format == GridColumnFormat::Date) {
        QDate d;
        // A text whose first letter, upper-cased, is in this string becomes today's date.
        if (!text.isEmpty() && QStringLiteral("NTHJD").contains(text[0].toUpper()))
            value = formatShortDate(QDate::currentDate());
        else if ((ok = tryStrToDate(text, d)))
            value = formatShortDate(d);
    }
    // A failed parse beeps and puts the start text back into both the cell and the editor.
    if (!ok) {
        systemBeep();
        setCells(c, r, editor->startText());
        editor->setText(editor->startText());
        return;
    }
    setCells(c, r, value);
    editor->setText(value);
    // The stored value becomes the new start text, so a later bad edit reverts to it.
    editor->setStartText(value);
    if (onCellEdited)
        onCellEdited(c, r);
}

void DataGrid::appendRow()
{
    if (beforeInsert)
        beforeInsert();
    // The new row takes the vertical header's default height.
    setRowCount(rowCount() + 1);
    viewport()->update();
}

void DataGrid::insertRowAt(int aRow)
{
    // Rows are never inserted among the fixed rows; inserting at rowCount appends.
    aRow = qBound(m_fixedRows, aRow, rowCount());
    if (beforeInsert)
        beforeInsert();
    const bool reopen = m_editor;
    closeOpenEditor();
    insertRow(aRow);
    setRowHeight(aRow, m_defaultRowHeight);
    if (reopen && (m_options & GridOption::AlwaysShowEditor))
        showEditor();
}

void DataGrid::deleteRow(int aRow)
{
    if (aRow < m_fixedRows || aRow >= rowCount())
        return;
    if (beforeDelete)
        beforeDelete();
    const bool reopen = m_editor;
    closeOpenEditor();
    // The last data row, or a row in a grid at its minimum count, is cleared instead of removed.
    // Example: minimum 5 and 5 rows: the texts of the non-fixed columns are emptied.
    if (rowCount() - m_fixedRows <= 1 || (m_rowCountMin > 0 && m_rowCountMin >= rowCount())) {
        for (int c = m_fixedCols; c < colCount(); ++c)
            setCells(c, aRow, QString());
    } else {
        removeRow(aRow);
    }
    if (reopen && (m_options & GridOption::AlwaysShowEditor))
        showEditor();
}

void DataGrid::moveColumn(int from, int to)
{
    if (from < 0 || from >= colCount() || to < 0 || to >= colCount() || from == to)
        return;
    closeOpenEditor();
    const int width = columnWidth(from);
    // Only the texts between `from` and `to` are rewritten. Example: move 1 to 3 turns [a,b,c,d]
    // into [a,c,d,b].
    for (int r = 0; r < rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < colCount(); ++c)
            row << cells(c, r);
        row.move(from, to);
        for (int c = qMin(from, to); c <= qMax(from, to); ++c)
            setCells(c, r, row[c]);
    }
    QList<int> widths;
    for (int c = 0; c < colCount(); ++c)
        widths << columnWidth(c);
    widths.move(from, to);
    widths[to] = width;
    for (int c = qMin(from, to); c <= qMax(from, to); ++c)
        setColumnWidth(c, widths[c]);
    // Column settings move with the data.
    m_columns->move(from, to);
    refreshTitles();
    viewport()->update();
}

bool DataGrid::takesRowKey(const QKeyEvent *event) const
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const int r = currentRow();
    const int c = currentColumn();
    const bool lastRow = r == rowCount() - 1;
    if (m_dataGridOptions & DataGridOption::AppendRow) {
        // AppendRow makes a plain Tab on the last cell, or Down without Ctrl on the last row, add
        // a row.
        if (key == Qt::Key_Tab && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && lastRow
            && c == colCount() - 1)
            return true;
        if (key == Qt::Key_Down && !ctrl && lastRow)
            return true;
    }
    if (ctrl && key == Qt::Key_Insert && (m_dataGridOptions & DataGridOption::InsertRow))
        return true;
    if (ctrl && key == Qt::Key_Delete && (m_dataGridOptions & DataGridOption::DeleteRow))
        return true;
    return false;
}

void DataGrid::forwardKeyFromEditor(QKeyEvent *event)
{
    closeOpenEditor();
    // The editor opens again after the key has moved, not on the cell it left.
    m_forwarding = true;
    setFocus();
    m_forwarding = false;
    const int key = event->key();
    // Without Tabs, Tab and Backtab move focus out of the grid instead of between cells.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(m_options & GridOption::Tabs)) {
        focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    // A copy of the event is handled as if the grid itself got the key.
    QKeyEvent copy(QEvent::KeyPress, key, event->modifiers(), event->text());
    keyPressEvent(&copy);
    if ((m_options & GridOption::Editing) && (m_options & GridOption::AlwaysShowEditor))
        showEditor();
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (takesRowKey(event)) {
        const int key = event->key();
        const int r = currentRow();
        if (key == Qt::Key_Tab) {
            // Tab on the last cell appends a row and goes to its first non-fixed column.
            appendRow();
            setCurrentCell(r + 1, m_fixedCols);
            event->accept();
            return;
        }
        if (key == Qt::Key_Down) {
            // Down appends a row and then falls through, so the base class moves down into the new
            // row.
            appendRow();
        } else {
            if (key == Qt::Key_Insert)
                insertRowAt(r);
            else
                deleteRow(r);
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const GridColumn *column = index.isValid() ? m_columns->items(index.column()) : nullptr;
        // A column's popup menu replaces the default right-button handling over its cells.
        if (column && column->popupMenu()) {
            column->popupMenu()->popup(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    QTableWidget::mouseReleaseEvent(event);
}

void DataGrid::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    if (m_bgImage.isNull())
        return;
    // The picture also fills the client area past the last column and row.
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    // `right` is where the last column ends in viewport coordinates; `bottom` is the height of the
    // visible rows minus the scroll offset.
    const int right = horizontalHeader()->length() - horizontalHeader()->offset();
    int bottom = 0;
    for (int r = 0; r < rowCount(); ++r)
        if (!isRowHidden(r))
            bottom += rowHeight(r);
    bottom -= verticalHeader()->offset();
    const QBrush tile(m_bgImage);
    // The strip right of the columns takes the full height; the strip below the rows stops at the
    // last column, so the corner is filled only once.
    if (right < area.width())
        p.fillRect(QRect(right, 0, area.width() - right, area.height()), tile);
    if (bottom < area.height())
        p.fillRect(QRect(0, bottom, qMin(right, area.width()), area.height() - bottom), tile);
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    // The filled strips move with scrolling, so the whole viewport is repainted.
    if (!m_bgImage.isNull())
        viewport()->update();
}

void DataGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    // Focus landing on no cell or on a fixed cell moves to the first non-fixed cell, when there is
    // one.
    if (!currentIndex().isValid() || isFixed(currentColumn(), currentRow()))
        if (rowCount() > m_fixedRows && colCount() > m_fixedCols)
            setCurrentCell(m_fixedRows, m_fixedCols);
    if ((m_options & GridOption::Editing) && (m_options & GridOption::AlwaysShowEditor) && !m_forwarding)
        showEditor();
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    if ((m_options & GridOption::Editing) && (m_options & GridOption::AlwaysShowEditor) && hasFocus())
        QMetaObject::invokeMethod(this, [this] { showEditor(); }, Qt::QueuedConnection);
}

void DataGrid::widenColumnsToText()
{
    // The room a text loses in its column: the grid line, and drawCell's
    // margins (none centred) or the header's.
    const int line = showGrid() ? 1 : 0;
    const int headerMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    for (int c = 0; c < colCount(); ++c) {
        const GridColumn *column = m_columns->items(c);
        int needed = 0;
        for (int r = 0; r < rowCount(); ++r) {
            const bool title = r < m_fixedRows;
            const QFont font = !column ? this->font() : title ? column->title().font() : column->font();
            const GridAlignment alignment =
                !column ? GridAlignment::Left : title ? column->title().alignment() : column->alignment();
            const int margins = title && horizontalHeader()->isVisible() ? headerMargins
                                : alignment == GridAlignment::Center ? 0
                                                                        : 5;
            const QString text = title ? titleText(c) : displayText(c, r);
            // Example: 40 pixels of left-aligned text with grid lines needs 40 + 5 + 1 + 1 = 47.
            // Columns only ever grow here.
            needed = std::max(needed, QFontMetrics(font).horizontalAdvance(text) + margins + line + 1);
        }
        if (needed > columnWidth(c))
            setColumnWidth(c, needed);
    }
}

void DataGrid::drawCell(QPainter *painter, const QRect &rect, int c, int r, bool selected, bool focused)
{
    painter->save();
    const QString text = displayText(c, r);
    const GridColumn *column = m_columns->items(c);
    GridAlignment alignment = GridAlignment::Left;
    QFont font = this->font();
    QColor brush = selected ? palette().color(QPalette::Highlight) : color();
    QColor pen = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (column) {
        alignment = column->alignment();
        font = column->font();
        // The column's colour is used unless the cell has focus or is selected with row selection
        // on, so a selected cell in cell selection mode keeps its column colour.
        if (!(focused || (selected && (m_options & GridOption::RowSelect)))) {
            brush = column->color();
            pen = palette().color(QPalette::Text);
        }
        if (r < m_fixedRows) {
            alignment = column->title().alignment();
            font = column->title().font();
        }
    }
    const bool fixed = isFixed(c, r);
    // Fixed cells always take button colours, over any selection or column colour.
    if (fixed) {
        brush = fixedColor();
        pen = palette().color(QPalette::ButtonText);
    }
    // The background picture replaces the fill for non-fixed cells, inverted when selected.
    if (!fixed && !m_bgImage.isNull())
        painter->fillRect(rect, QBrush(selected ? m_bgImageInverted : m_bgImage));
    else
        painter->fillRect(rect, brush);
    painter->setClipRect(rect);
    painter->setFont(font);
    painter->setPen(pen);
    const Qt::Alignment h = alignment == GridAlignment::Center ? Qt::AlignHCenter
                            : alignment == GridAlignment::Right ? Qt::AlignRight : Qt::AlignLeft;
    // Text starts 2 pixels down; left and right aligned text is also inset 2 pixels left and 3
    // right.
    const QRect textRect = alignment == GridAlignment::Center ? rect.adjusted(0, 2, 0, 0) : rect.adjusted(2, 2, -3, 0);
    painter->drawText(textRect, int(h | Qt::AlignTop | Qt::TextSingleLine), text);
    painter->restore();
}

} // namespace sirmon
