/*
 * Holds the gain all viewers share and its step rules; for example, down from 0.25 stays 0.25.
 */
#include "viewer/viewerstate.h"

namespace sirmon {

double ViewerGain = 1.0;

double zoomButtonGain(double gain)
{
    gain *= 2;
    return gain > 2 ? 0.25 : gain;
}

double gainUp(double gain) { return gain >= 2 ? gain : gain * 2; }

double gainDown(double gain) { return gain <= 0.3 ? gain : gain / 2; }

} // namespace sirmon
