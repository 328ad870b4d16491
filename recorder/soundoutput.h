// Sounds of the real-time window: the built-in sounds (1 the beat, 4 the end
// of a collection) and a plain beep. Asynchronous; silent without an audio
// device. Tests use a recording fake.
#pragma once

namespace sirmon {

class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    virtual void playResource(int id) = 0;
    virtual void beep(int hz, int ms) = 0;
};

// Plays nothing.
class SilentSoundOutput : public SoundOutput
{
public:
    void playResource(int) override {}
    void beep(int, int) override {}
};

} // namespace sirmon
