// The viewer's renderer of linked raw recordings, done by the real-time
// window: the 16-s page of the row at the viewer's JPEG quality.
#pragma once
#include "viewer/rawrecordingrenderer.h"

namespace sirmon {

class RawStoreHost;

class RealtimeRawRecordingRenderer : public RawRecordingRenderer
{
public:
    // `host` gives the page's patient header (the main window); may be null.
    explicit RealtimeRawRecordingRenderer(RawStoreHost *host) : m_host(host) {}
    QImage renderJpeg(const LinkedRawRow &row) override;

private:
    RawStoreHost *m_host;
};

} // namespace sirmon
