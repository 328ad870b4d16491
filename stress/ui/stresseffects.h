// Window effects of the recorder link while a stress test runs: the stress
// window's messages, gauges and raw dump go to that window, everything else
// to the effects the program had before.
#pragma once
#include "recorder/recordereffects.h"
#include "stress/ui/stresstestwindow.h"

#include <QPointer>

namespace sirmon {

class StressEffects : public RecorderWindowEffects
{
public:
    explicit StressEffects(RecorderWindowEffects *next = nullptr) : m_next(next) {}
    void setForm(StressTestWindow *form) { m_form = form; }

    bool stressWindowExists() const override { return !m_form.isNull(); }
    void postToStressWindow(QEvent::Type message) override
    {
        if (m_form)
            m_form->postRecorderEvent(message);
    }
    void advanceStressGauge() override
    {
        if (m_form)
            m_form->advanceLinkGauge();
    }
    bool rawDumpChecked() const override { return m_form && m_form->rawDumpOpen(); }
    void appendRawDump(const std::int32_t *frame) override
    {
        if (m_form)
            m_form->appendRawDump(frame);
    }
    void stressAnalysisStarted() override
    {
        if (m_form)
            m_form->analysisStarted();
    }

    void showPacketDropped() override { if (m_next) m_next->showPacketDropped(); }
    bool realtimeWindowExists() const override { return m_next && m_next->realtimeWindowExists(); }
    void postToRealtimeWindow(QEvent::Type m) override { if (m_next) m_next->postToRealtimeWindow(m); }
    void normalizeRecording() override { if (m_next) m_next->normalizeRecording(); }
    void setBusyCursor(bool busy) override { if (m_next) m_next->setBusyCursor(busy); }

private:
    RecorderWindowEffects *m_next;
    QPointer<StressTestWindow> m_form;
};

} // namespace sirmon
