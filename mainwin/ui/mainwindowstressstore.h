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
    QDateTime now() const override { return m_form.now(); }
    qint32 patientCode() const override
    {
        bool ok = false;
        const int code = m_form.patientCodeEdit->text().trimmed().toInt(&ok);
        return ok ? code : -1;
    }
    void recordingsChanged() override { m_form.showSelectedPatient(); }
    void appendStressGdtAnswer(const QList<GdtLine> &block) override
    {
        if (!m_form.m_gdtMode)
            return;
        // The answer mode decides; the length is final after every write.
        m_form.appendGdtAnswerBlock(block, true);
        m_form.patchGdtAnswerLength();
    }

private:
    MainWindow &m_form;
};

} // namespace sirmon
