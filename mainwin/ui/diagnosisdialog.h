// The diagnosis check dialog: the user confirms the rhythm, depolarisation
// and repolarisation statements of a recording before they are stored.
#pragma once
#include "mainwin/ui/smalldialog.h"
#include "viewer/statementedit.h"

#include <QList>

class QListWidget;
class QPushButton;
class QTabWidget;

namespace sirmon {

class DiagnosisDialog : public SmallDialog
{
    Q_OBJECT
public:
    enum Page { RhythmPage = 0, DepolPage = 1, RepolPage = 2 };

    explicit DiagnosisDialog(QWidget *parent = nullptr);

    QTabWidget *pages = nullptr;
    QListWidget *rhythmList = nullptr;
    QListWidget *depolList = nullptr;
    QListWidget *repolList = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // At least one item of the group must stay checked; set by the caller.
    bool depolRequired = false;
    bool repolRequired = false;

    // Items carry their statement number as Qt::UserRole data.
    static void setStatementChecked(QListWidget *list, int number, bool checked);
    static QList<int> checkedStatements(const QListWidget *list);

    void confirmStatements();
};

// The viewer's statement editor: one DiagnosisDialog per session, owned by the
// viewer while it runs and freed when it closes, whatever the answer.
class DiagnosisStatementEditor : public StatementEditor
{
public:
    StatementEditAnswer editStatements(QWidget *owner, const StatementEditRequest &request) override;
};

} // namespace sirmon
