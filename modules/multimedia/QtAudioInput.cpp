#include "QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QLoggingCategory>
#include <QMediaDevices>

Q_LOGGING_CATEGORY(lcAudioInput, "com.orvelo.capture.SpeechTranscription.audio")

namespace {

// 1024 frames (64 ms) per read, close to the recogniser's liking and the level meter's.
constexpr qsizetype bufferBytes = 1024 * 2;

QAudioFormat dictationFormat()
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

QtAudioInput::QtAudioInput(QObject *parent) : QObject(parent), m_devices(new QMediaDevices(this))
{
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] {
        if (onConfigurationChanged)
            onConfigurationChanged();
    });
}

QtAudioInput::~QtAudioInput()
{
    stop();
}

AudioInput::StartResult QtAudioInput::start()
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    const QAudioFormat format = dictationFormat();
    if (device.isNull()) {
        qCWarning(lcAudioInput) << "There is no default audio input";
        return StartResult::noUsableFormat;
    }
    if (!device.isFormatSupported(format)) {
        qCWarning(lcAudioInput) << "The audio input" << device.description() << "cannot record 16 kHz mono 16-bit";
        return StartResult::noUsableFormat;
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    m_source->setBufferSize(bufferBytes * 2);
    m_stream = m_source->start();
    if (!m_stream || m_source->error() != QAudio::NoError) {
        qCWarning(lcAudioInput) << "The audio input" << device.description() << "did not open:" << m_source->error();
        stop();
        return StartResult::failed;
    }
    connect(m_stream, &QIODevice::readyRead, this, &QtAudioInput::readAvailable);
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
            qCWarning(lcAudioInput) << "The audio input stopped:" << m_source->error();
    });
    qCDebug(lcAudioInput) << "Recording from" << device.description();
    return StartResult::started;
}

void QtAudioInput::stop()
{
    if (m_stream)
        disconnect(m_stream, nullptr, this, nullptr);
    m_stream = nullptr;
    if (m_source) {
        disconnect(m_source.get(), nullptr, this, nullptr);
        m_source->stop();
        m_source.reset();
    }
    m_carry.clear();
}

void QtAudioInput::readAvailable()
{
    if (!m_stream)
        return;
    QByteArray samples = m_carry + m_stream->readAll();
    m_carry.clear();
    if (samples.size() % 2) {
        m_carry = samples.right(1);
        samples.chop(1);
    }
    if (!samples.isEmpty() && onAudio)
        onAudio(samples);
}
