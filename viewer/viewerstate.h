// State that every offline viewer window shares, and the gain steps of its
// zoom button and arrow keys.
#pragma once

namespace sirmon {

// Display gain of the viewers' curves; each new viewer window sets it to 1.0.
extern double ViewerGain;

// Zoom button: doubles, and above 2 wraps to 0.25 (0.25, 0.5, 1, 2, 0.25 ...).
double zoomButtonGain(double gain);
// Up: doubles unless already 2 or more. Down: halves unless 0.3 or less.
double gainUp(double gain);
double gainDown(double gain);

} // namespace sirmon
