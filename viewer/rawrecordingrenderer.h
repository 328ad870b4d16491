// Renders a stored raw real-time recording as the picture of its first page,
// for the viewer's PDF report (the real-time window loaded as for printing).
#pragma once
#include "viewer/reportcontent.h"

#include <QImage>

namespace sirmon {

class RawRecordingRenderer
{
public:
    virtual ~RawRecordingRenderer() = default;
    // The page picture of the row, a null image when it cannot be rendered.
    virtual QImage renderJpeg(const LinkedRawRow &row) = 0;
};

} // namespace sirmon
