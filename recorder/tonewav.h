// Small sounds made on the fly: the program's built-in sounds and beeps are
// synthesised tones in 16-bit mono PCM WAV form.
#pragma once
#include <QByteArray>

namespace sirmon {

inline constexpr int ToneSampleRate = 22050;

// A sine of `hz` lasting `ms`, faded in and out over 2 ms so it does not
// click; with `decay` it dies away like a struck bell.
QByteArray makeToneWav(int hz, int ms, bool decay = false);

// The built-in sounds: 1 the beat tone, 4 the end of a collection. Empty for
// any other id.
QByteArray builtInSoundWav(int id);

} // namespace sirmon
