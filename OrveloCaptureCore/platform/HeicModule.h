#pragma once

#include "platform/FeatureModule.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The table of the HEIC module (libOrveloHeic.so, libheif and its HEVC encoder):
// encodeHeic with its failure as a message instead of an exception, so that none
// crosses the module's edge.
struct HeicModule
{
    static constexpr FeatureModule::Identity identity{"OrveloHeic", "orveloHeicModule", 1};

    int version;
    // false with `failure` set where encodeHeic throws.
    bool (*encode)(const QImage &image, int quality, QByteArray &encoded, QString &failure);
};
