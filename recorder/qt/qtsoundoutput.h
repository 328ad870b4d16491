// Sounds through Qt Multimedia's sound effects.
#pragma once
#include "recorder/soundoutput.h"

#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QSoundEffect;

namespace sirmon {

class QtSoundOutput : public SoundOutput
{
public:
    QtSoundOutput();
    ~QtSoundOutput() override;
    // Whether any audio output exists; without one every call does nothing.
    bool hasDevice() const { return m_device; }
    void playResource(int id) override;
    void beep(int hz, int ms) override;

private:
    void play(const QString &key, const QByteArray &wav);

    bool m_device = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    QHash<QString, QSoundEffect *> m_effects;
};

} // namespace sirmon
