/*
 * Renders a linked raw row by copying it into a stored-row record, producing the JPEG page at the
 * viewer's quality and decoding it; a failed render returns a null image.
 */
#include "viewer/ui/realtimerawrenderer.h"

#include "core/ui/jpegwriter.h"
#include "recorder/ui/rawrecordingjpeg.h"
#include "viewer/ui/viewerreports.h"

namespace sirmon {

QImage RealtimeRawRecordingRenderer::renderJpeg(const LinkedRawRow &row)
{
    StoredRecordingRow stored;
    stored.code = row.code;
    stored.kind = row.kind;
    stored.ekg = row.blob;
    stored.ekgNull = row.blob.isNull();
    stored.date = row.date;
    JpegImage image;
    image.quality = ViewerJpegQuality;
    if (!renderStoredRawJpeg(stored, m_host, image))
        return {};
    return decodeJpeg(image.data);
}

} // namespace sirmon
