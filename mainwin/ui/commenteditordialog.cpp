/*
 * Builds the comment editor: a plain text memo, a tool button whose instant-popup menu lists ready
 * phrases, and OK and Cancel buttons that close with DialogResult values. Choosing a phrase passes
 * the action's stored text through phraseWithCaretMarker into insertPhrase. insertPhrase rewrites
 * only the caret's line with the result of insertPhraseInLine and then puts the caret at the
 * offset that result gives. The screening opinion editor reuses the whole window and changes only
 * its object name.
 */
#include "mainwin/ui/commenteditordialog.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"
#include "mainwin/commentphrases.h"
#include "core/windowpos.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace sirmon {

CommentEditorDialog::CommentEditorDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("EditCommentForm"));
    setWindowTitle(QStringLiteral("Vélemény szerkesztése"));
    resize(480, 320);

    commentEdit = new QPlainTextEdit(this);
    commentEdit->setObjectName(QStringLiteral("VelemenyMemo"));

    phraseMenu = new QMenu(this);
    phraseMenu->setObjectName(QStringLiteral("PhraseMenu"));
    phrasesButton = new QToolButton(this);
    phrasesButton->setObjectName(QStringLiteral("VelemenyekBtn"));
    setComponentClass(phrasesButton, "TSpeedButton");
    phrasesButton->setText(QStringLiteral("Vélemények"));
    phrasesButton->setPopupMode(QToolButton::InstantPopup);
    phrasesButton->setMenu(phraseMenu);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OkBtn"));
    setComponentClass(okButton, "TBitBtn");
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Mégsem"), this);
    cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    setComponentClass(cancelButton, "TBitBtn");
    connect(okButton, &QPushButton::clicked, this, [this] { done(DialogResult::Ok); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(DialogResult::Cancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(phrasesButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(commentEdit);
    layout->addLayout(buttons);

    loadPhrases();
    keepPositionIn(QStringLiteral("EReal"));
}

void CommentEditorDialog::loadPhrases()
{
    // Cleared first, so a later reload replaces the items instead of adding a second copy of each
    // phrase.
    phraseMenu->clear();
    const QStringList phrases = readCommentPhrases(languageFileName(LanguageIndex), settingsFilePath());
    for (const QString &phrase : phrases) {
        // The shown text doubles each '&', so "A&B" appears as written rather than underlining B.
        // The untouched phrase goes into the action's data, which is what gets inserted.
        QAction *item = phraseMenu->addAction(QString(phrase).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(phrase);
        connect(item, &QAction::triggered, this, [this, item] { insertChosenPhrase(item); });
    }
}

void CommentEditorDialog::insertChosenPhrase(QAction *item)
{
    insertPhrase(phraseWithCaretMarker(item->data().toString()), commentEdit);
}

void CommentEditorDialog::insertPhrase(const QString &phrase, QPlainTextEdit *memo)
{
    QTextCursor cursor = memo->textCursor();
    // Only the caret's block (one line of the memo) and the caret's offset inside it are handed
    // over. insertPhraseInLine answers with the new line text, the caret offset within that line
    // and whether the caret moved.
    const QTextBlock block = cursor.block();
    const PhraseInsertion r = sirmon::insertPhraseInLine(block.text(), cursor.positionInBlock(), phrase);

    // Anchored at the block start and extended to its end, this cursor selects the whole line.
    // insertText therefore replaces the line, and the other lines stay as they were.
    QTextCursor line(block);
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    line.insertText(r.line);

    // r.caret counts from the line start, so the block's document position is added. The line
    // start does not shift when only that line's text is replaced.
    cursor.setPosition(block.position() + r.caret);
    memo->setTextCursor(cursor);
    // Focus is moved to the memo only when the phrase placed the caret.
    if (r.caretMoved)
        memo->setFocus();
}

ScreeningOpinionDialog::ScreeningOpinionDialog(QWidget *parent) : CommentEditorDialog(parent)
{
    // Only the object name differs from the comment editor.
    setObjectName(QStringLiteral("EditKidCommentForm"));
}

} // namespace sirmon
