#include "QtMediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

namespace {

MediaPlayer::State stateOf(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState:
        return MediaPlayer::State::playing;
    case QMediaPlayer::PausedState:
        return MediaPlayer::State::paused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return MediaPlayer::State::stopped;
}

} // namespace

QtMediaPlayer::QtMediaPlayer(QWidget *parent) : m_video(new QVideoWidget(parent))
{
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
}

QtMediaPlayer::~QtMediaPlayer()
{
    close();
    delete m_video.data();
}

QWidget *QtMediaPlayer::videoWidget() const
{
    return m_video.data();
}

void QtMediaPlayer::open(const QString &path)
{
    close();
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_audio->setMuted(m_muted);
    m_player->setAudioOutput(m_audio);
    if (m_video)
        m_player->setVideoOutput(m_video.data());
    m_player->setSource(QUrl::fromLocalFile(path));
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                if (onStateChanged)
                    onStateChanged(stateOf(state));
            });
    // Paused rather than stopped, the player shows the picture at the playhead.
    m_player->pause();
}

void QtMediaPlayer::close()
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->stop();
    m_player->setSource(QUrl());
    delete m_player;
    m_player = nullptr;
    delete m_audio;
    m_audio = nullptr;
}

void QtMediaPlayer::play()
{
    if (m_player)
        m_player->play();
}

void QtMediaPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void QtMediaPlayer::setPosition(qint64 milliseconds)
{
    if (m_player)
        m_player->setPosition(milliseconds);
}

qint64 QtMediaPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 QtMediaPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

MediaPlayer::State QtMediaPlayer::state() const
{
    return m_player ? stateOf(m_player->playbackState()) : State::stopped;
}

void QtMediaPlayer::setMuted(bool muted)
{
    m_muted = muted;
    if (m_audio)
        m_audio->setMuted(muted);
}

bool QtMediaPlayer::isMuted() const
{
    return m_muted;
}
