#pragma once

#include "platform/AudioInput.h"

#include <QObject>

#include <memory>

class QAudioSource;
class QIODevice;
class QMediaDevices;

// The default audio input through Qt Multimedia (PulseAudio on this desktop).
class QtAudioInput final : public QObject, public AudioInput
{
    Q_OBJECT
public:
    explicit QtAudioInput(QObject *parent = nullptr);
    ~QtAudioInput() override;

    StartResult start() override;
    void stop() override;

private:
    void readAvailable();

    QMediaDevices *m_devices = nullptr;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_stream = nullptr;
    QByteArray m_carry; // an odd byte left over between reads
};
