#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The table of the HEIC module (libOrveloHeic.so, libheif and its HEVC encoder):
// encodeHeic with its failure as a message instead of an exception, so that none
// crosses the module's edge.
struct HeicModule
{
    static constexpr int currentVersion = 1;
    static constexpr const char *name = "OrveloHeic";
    static constexpr const char *entryPoint = "orveloHeicModule";

    int version;
    // false with `failure` set where encodeHeic throws.
    bool (*encode)(const QImage &image, int quality, QByteArray &encoded, QString &failure);
};
