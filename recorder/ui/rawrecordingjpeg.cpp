/*
 * Renders the start page of a stored recording row to a JPEG. It loads the row into a
 * RealtimeWindow that has its own RecorderLink, SignalPath and NoRecorderDevice, and draws from
 * the first review position. The window and path are freed when the function returns.
 */
#include "recorder/ui/rawrecordingjpeg.h"

#include "core/debuglog.h"
#include "recorder/realtimedevice.h"
#include "recorder/recorderlink.h"
#include "recorder/signalpath.h"
#include "recorder/ui/realtimewindow.h"

#include <QScrollBar>
#include <memory>

namespace sirmon {

bool renderStoredRawJpeg(const StoredRecordingRow &row, RawStoreHost *host, JpegImage &image)
{
    // The image is emptied first, so the early false returns leave no data behind.
    image.data.clear();
    image.size = {};
    const QString reason = checkStoredRecording(row);
    if (!reason.isEmpty()) {
        writeDebugLog(QStringLiteral("raw recording %1 not rendered: ").arg(row.code) + reason);
        return false;
    }
    RecorderLink link;
    auto path = std::make_unique<SignalPath>();
    NoRecorderDevice device;
    RealtimeWindow::Deps deps;
    deps.link = &link;
    deps.path = path.get();
    deps.device = &device;
    deps.store = host;
    auto form = std::make_unique<RealtimeWindow>(deps);
    if (!form->openStoredRecording(row, true).ok)
        return false;
    // Both the scroll bar and reviewPosition are set to 1, the recording's start. They are set
    // separately because the bar's change handler copies its value into reviewPosition only while
    // browsing.
    form->reviewScrollBar->setValue(1);
    form->reviewPosition = 1;
    return form->renderJpeg(image);
}

} // namespace sirmon
