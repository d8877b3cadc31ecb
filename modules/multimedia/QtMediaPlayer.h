#pragma once

#include "platform/MediaPlayer.h"

#include <QObject>
#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

// The trim editor's player through Qt Multimedia. The widget lives as long as the
// player; the decoding player itself only between open() and close(), so that closing
// lets go of the file for certain.
class QtMediaPlayer final : public QObject, public MediaPlayer
{
public:
    explicit QtMediaPlayer(QWidget *parent);
    ~QtMediaPlayer() override;

    QWidget *videoWidget() const override;
    void open(const QString &path) override;
    void close() override;
    void play() override;
    void pause() override;
    void setPosition(qint64 milliseconds) override;
    qint64 position() const override;
    qint64 duration() const override;
    State state() const override;
    void setMuted(bool muted) override;
    bool isMuted() const override;

private:
    QPointer<QVideoWidget> m_video;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    bool m_muted = false;
};
