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

    VelemenyMemo = new QPlainTextEdit(this);
    VelemenyMemo->setObjectName(QStringLiteral("VelemenyMemo"));

    PhraseMenu = new QMenu(this);
    PhraseMenu->setObjectName(QStringLiteral("PhraseMenu"));
    VelemenyekBtn = new QToolButton(this);
    VelemenyekBtn->setObjectName(QStringLiteral("VelemenyekBtn"));
    setComponentClass(VelemenyekBtn, "TSpeedButton");
    VelemenyekBtn->setText(QStringLiteral("Vélemények"));
    VelemenyekBtn->setPopupMode(QToolButton::InstantPopup);
    VelemenyekBtn->setMenu(PhraseMenu);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    setComponentClass(OkBtn, "TBitBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Mégsem"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    setComponentClass(CancelBtn, "TBitBtn");
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(VelemenyekBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(VelemenyMemo);
    layout->addLayout(buttons);

    loadPhrases();
    keepPositionIn(QStringLiteral("EReal"));
}

void CommentEditorDialog::loadPhrases()
{
    PhraseMenu->clear();
    const QStringList phrases = readCommentPhrases(LanguageFileName(LanguageIndex), settingsFilePath());
    for (const QString &phrase : phrases) {
        QAction *item = PhraseMenu->addAction(QString(phrase).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(phrase);
        connect(item, &QAction::triggered, this, [this, item] { SelectText1Click(item); });
    }
}

void CommentEditorDialog::SelectText1Click(QAction *item)
{
    InsertPhrase(phraseWithCaretMarker(item->data().toString()), VelemenyMemo);
}

void CommentEditorDialog::InsertPhrase(const QString &phrase, QPlainTextEdit *memo)
{
    QTextCursor cursor = memo->textCursor();
    const QTextBlock block = cursor.block();
    const PhraseInsertion r = sirmon::InsertPhrase(block.text(), cursor.positionInBlock(), phrase);

    QTextCursor line(block);
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    line.insertText(r.line);

    cursor.setPosition(block.position() + r.caret);
    memo->setTextCursor(cursor);
    if (r.caretMoved)
        memo->setFocus();
}

ScreeningOpinionDialog::ScreeningOpinionDialog(QWidget *parent) : CommentEditorDialog(parent)
{
    setObjectName(QStringLiteral("EditKidCommentForm"));
}

} // namespace sirmon
