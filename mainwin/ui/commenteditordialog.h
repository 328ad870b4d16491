// The comment editor: free text plus a menu of ready phrases, each inserted
// at the caret with the caret placed where the phrase asks.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace sirmon {

class CommentEditorDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit CommentEditorDialog(QWidget *parent = nullptr);

    QPlainTextEdit *commentEdit = nullptr;
    QToolButton *phrasesButton = nullptr;   // "Vélemények"
    QMenu *phraseMenu = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // Refills the phrase menu from the current language file or ekg_2.ini.
    void loadPhrases();
    // The click of every phrase item: the phrase is kept in the action's data,
    // so that an '&' in it is text and not a mnemonic.
    void insertChosenPhrase(QAction *item);
    static void insertPhrase(const QString &phrase, QPlainTextEdit *memo);
};

// The screening opinion editor: the comment editor under the screening's
// name. The screening is not offered; the language template lists it.
class ScreeningOpinionDialog : public CommentEditorDialog
{
    Q_OBJECT
public:
    explicit ScreeningOpinionDialog(QWidget *parent = nullptr);
};

} // namespace sirmon
