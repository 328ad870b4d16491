// The 16-s page of a stored raw recording as a JPEG, for reports that embed
// it: a real-time window is loaded with the row as for printing, with rings
// and a link of its own (a window on show keeps its recording), rendered
// from the recording's start and freed at once. Nothing is written to disk.
#pragma once
#include "core/ui/jpegwriter.h"
#include "recorder/storedrecording.h"

namespace sirmon {

class RawStoreHost;

// False (with the image's data empty) when the row cannot be reviewed or the
// page could not be encoded. `host` gives the header's patient; may be null.
bool renderStoredRawJpeg(const StoredRecordingRow &row, RawStoreHost *host, JpegImage &image);

} // namespace sirmon
