#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QtGlobal>

class QWidget;

// Plays one video file into a widget of its own, for the trim editor. Made once per
// window; open() and close() take and let go of the file, so a recording can be replaced
// on disk while the widget stays where it is. Used on the GUI thread; the callback runs
// there too.
class MediaPlayer
{
public:
    enum class State { stopped, paused, playing };

    virtual ~MediaPlayer() = default;

    // The picture; a child of the parent the player was made with.
    virtual QWidget *videoWidget() const = 0;

    // Opens `path` paused at its start, showing its first picture.
    virtual void open(const QString &path) = 0;
    // Stops and releases the file; what is shown goes blank.
    virtual void close() = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    virtual qint64 position() const = 0;
    // 0 until the file's length is known.
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;

    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;

    // Every change of state, including the stop at the end of the file.
    std::function<void(State)> onStateChanged;
};

// The trim editor's player, or null when playback cannot be had (its module is missing).
std::unique_ptr<MediaPlayer> makeMediaPlayer(QWidget *parent);

// What the trim editor shows instead of the video without a player.
QString playbackUnavailableMessage();
