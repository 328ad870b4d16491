// Window effects of the recorder link for a program with a real-time window:
// the real-time messages go to that window as posted events, everything else
// to the effects the program had before.
#pragma once
#include "recorder/recordereffects.h"
#include "recorder/ui/realtimewindow.h"

#include <QPointer>

namespace sirmon {

class RealtimeEffects : public RecorderWindowEffects
{
public:
    explicit RealtimeEffects(RecorderWindowEffects *next = nullptr) : m_next(next) {}
    void setForm(RealtimeWindow *form) { m_form = form; }

    bool realtimeWindowExists() const override { return !m_form.isNull(); }
    void postToRealtimeWindow(QEvent::Type message) override
    {
        if (m_form)
            m_form->postRecorderEvent(message);
    }
    // The stop is confirmed: the window drains its queued blocks, then puts
    // the rings in order.
    void normalizeRecording() override
    {
        if (m_form)
            m_form->postStopConfirmed();
        else if (m_next)
            m_next->normalizeRecording();
    }

    void showPacketDropped() override { if (m_next) m_next->showPacketDropped(); }
    bool stressWindowExists() const override { return m_next && m_next->stressWindowExists(); }
    void postToStressWindow(QEvent::Type m) override { if (m_next) m_next->postToStressWindow(m); }
    void advanceStressGauge() override { if (m_next) m_next->advanceStressGauge(); }
    bool rawDumpChecked() const override { return m_next && m_next->rawDumpChecked(); }
    void appendRawDump(const std::int32_t *f) override { if (m_next) m_next->appendRawDump(f); }
    void stressAnalysisStarted() override { if (m_next) m_next->stressAnalysisStarted(); }
    void setBusyCursor(bool busy) override { if (m_next) m_next->setBusyCursor(busy); }

private:
    RecorderWindowEffects *m_next;
    QPointer<RealtimeWindow> m_form;
};

} // namespace sirmon
