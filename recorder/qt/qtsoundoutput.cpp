/*
 * Plays built-in sounds and tones. Each WAV is written once into a temporary folder, and one
 * QSoundEffect is kept per key, so a repeated sound replays its cached effect.
 */
#include "recorder/qt/qtsoundoutput.h"

#include "recorder/tonewav.h"

#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace sirmon {

// Audio outputs are checked only here, so a device added later is not seen.
QtSoundOutput::QtSoundOutput() : m_device(!QMediaDevices::audioOutputs().isEmpty()) {}

QtSoundOutput::~QtSoundOutput()
{
    qDeleteAll(m_effects);
}

void QtSoundOutput::playResource(int id)
{
    if (m_device)
        play(QStringLiteral("res%1").arg(id), builtInSoundWav(id));
}

void QtSoundOutput::beep(int hz, int ms)
{
    // Example: beep(880, 200) uses the key "beep880_200" and the file "beep880_200.wav".
    if (m_device)
        play(QStringLiteral("beep%1_%2").arg(hz).arg(ms), makeToneWav(hz, ms));
}

void QtSoundOutput::play(const QString &key, const QByteArray &wav)
{
    QSoundEffect *effect = m_effects.value(key);
    if (!effect) {
        // An empty WAV, an unusable folder or a failed write caches nothing, so the next call
        // tries again.
        if (wav.isEmpty())
            return;
        // The sound effect reads files only: each sound is written once into
        // a private temporary folder.
        if (!m_dir)
            m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return;
        const QString path = m_dir->filePath(key + QStringLiteral(".wav"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size())
            return;
        f.close();
        effect = new QSoundEffect;
        effect->setSource(QUrl::fromLocalFile(path));
        m_effects.insert(key, effect);
    }
    effect->play();
}

} // namespace sirmon
