// A stress test's storing, done in the main window's database, recording list
// and GDT answer.
#pragma once
#include "core/database.h"
#include "mainwin/ui/mainwindow.h"
#include "stress/stressstorehost.h"

#include <QLineEdit>

namespace sirmon {

class MainWindowStressStore : public StressStoreHost
{
public:
    explicit MainWindowStressStore(MainWindow &form) : m_form(form) {}

    Database &database() override { return *appDatabase; }
    QDateTime now() const override { return m_form.Now(); }
    qint32 patientCode() const override
    {
        bool ok = false;
        const int code = m_form.dbe_code->text().trimmed().toInt(&ok);
        return ok ? code : -1;
    }
    void recordingsChanged() override { m_form.PaciensLBClick(); }
    void appendStressGdtAnswer(const QList<GdtLine> &block) override
    {
        if (!m_form.FGdtMode)
            return;
        // The answer mode decides; the length is final after every write.
        m_form.AppendGdtAnswerBlock(block, true);
        m_form.PatchGdtAnswerLength();
    }

private:
    MainWindow &m_form;
};

} // namespace sirmon
