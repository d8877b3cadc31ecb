#pragma once

// A recording laid out by the recorder's own writer, as it writes one while recording:
// before each frame, every 1024-sample stereo block (44.1 kHz) that begins at or before
// it, system sound first, then the microphone. Header only, so benchmarks use it too.

#include "recording/Mp4FileWriter.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include <QImage>

// 1024 samples of a sine at `frequency`, starting at sample `firstSample` of the track.
inline AudioBuffer toneBlock(double frequency, qint64 firstSample)
{
    AudioBuffer buffer;
    buffer.data.resize(1024 * 2 * 4);
    auto *samples = reinterpret_cast<float *>(buffer.data.data());
    for (int i = 0; i < 1024; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            0.3f * float(std::sin(2 * M_PI * frequency * double(firstSample + i) / 44100));
    return buffer;
}

// Writes `frames` frames at the settings' rate; `frame(i)` gives picture i and
// `block(track, firstSample)` the block of a sound track the settings turn on, or nothing
// where that track is silent (a muted microphone). True when the writer finished cleanly.
template <typename Frame, typename Block>
bool writeRecording(const VideoWriterSettings &settings, int frames, Frame &&frame, Block &&block)
{
    Mp4FileWriter writer(settings);
    writer.beginSession(std::chrono::nanoseconds(0));
    const auto append = [&](MediaTrack track, auto &&write) {
        while (!writer.isReadyForMore(track))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        write();
    };
    qint64 sample = 0;
    for (int i = 0; i < frames; ++i) {
        const std::chrono::nanoseconds time(qint64(i) * 1'000'000'000LL / settings.frameRate);
        for (; sample * 1'000'000'000LL / 44100 <= time.count(); sample += 1024) {
            const std::chrono::nanoseconds at(sample * 1'000'000'000LL / 44100);
            for (const MediaTrack track : {MediaTrack::SystemAudio, MediaTrack::Microphone}) {
                const bool on =
                    track == MediaTrack::SystemAudio ? settings.systemAudio : settings.microphone;
                if (!on)
                    continue;
                if (std::optional<AudioBuffer> audio = block(track, sample))
                    append(track, [&] { writer.appendAudio(track, *audio, at); });
            }
        }
        append(MediaTrack::Video, [&] { writer.appendVideo(frame(i), time); });
    }
    return writer.finish();
}
