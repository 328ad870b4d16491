// Stored raw recordings (kinds 30 and 31): the untouched 500 Hz frames with
// the filter choice in word 0 and one filler frame after the last.
#pragma once
#include "recorder/signalpath.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace sirmon {

enum RawFilterFlag : int32_t { RawNotch = 1, RawLowPass = 2, RawHighPass = 4 };

int32_t rawFilterFlags(bool notch, bool lowPass, bool highPass);

// The blob of a whole recording: frames 0..rawCount-1 of the raw ring and the
// slot after them, with `flags` over word 0 of frame 0.
QByteArray buildRawRecordingBlob(const SignalPath &path, int32_t flags);

// Frames of the 16-second section starting at `start`, as stored: 8192 frames
// and a filler. Filtered sections come from the processed ring with the
// chest-lead correction undone; either way word 0 of frame 0 keeps no filter bits.
constexpr int SectionFrames = 8192;
QByteArray buildSectionBlob(const SignalPath &path, int start, bool filtered, bool useCnr);
// Start frame of a section for the review position `scrollPos` (in 10 ms steps).
int sectionStart(int scrollPos, int processedCount);

struct RawRecording
{
    int32_t flags = 0;
    std::vector<RawFrame> frames;   // N frames, frame 0's word 0 being the flags
    RawFrame filler{};
};

// Reads a stored raw recording; false with `error` set when the blob is not
// one (too short for a frame and its filler).
bool parseRawRecording(const QByteArray &blob, RawRecording *out, QString *error);

} // namespace sirmon
