#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A loaded speech model that turns 16 kHz mono signed 16-bit audio into text, one
// segment at a time. A segment is one utterance: it waits for speech, reports the
// running hypothesis while speech goes on and ends when the voice detection hears the
// speech end. Used on the GUI thread; decoding itself happens elsewhere.
class SpeechRecognizer
{
public:
    struct Event
    {
        enum class Kind {
            partial,            // the running hypothesis changed
            final,              // the segment ended with this text
            endedWithoutText,   // the segment ended and nothing was recognised
            failed,             // the decoder failed; the segment is over
        };
        qint64 segment = 0;
        Kind kind = Kind::partial;
        QString text;
    };

    virtual ~SpeechRecognizer() = default;

    // Begins segment `segment`, ending any segment still running without a word.
    virtual void startSegment(qint64 segment) = 0;
    // Feeds the current segment; audio while no segment runs is dropped.
    virtual void appendAudio(const QByteArray &samples) = 0;
    // Ends the current segment without results: nothing more is reported for it.
    virtual void cancelSegment() = 0;

    // Called on the GUI thread, in order; the receiver may replace it before every use.
    std::function<void(const Event &)> onEvent;
};

// Makes recognisers for a language. `done` runs later on the GUI thread (never inside
// load()), with null when no model can be loaded for the language nor for en-US.
class SpeechModelLoader
{
public:
    virtual ~SpeechModelLoader() = default;
    virtual void load(const QString &lang, std::function<void(std::shared_ptr<SpeechRecognizer>)> done) = 0;
};
