#pragma once

#include "annotation/AnnotationDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

// `count` screenshot documents in `folder` whose derived images take a while to rebuild:
// a 1280 × 720 picture of noise, rendered whatever it holds. From `annotatedFrom` on they
// carry a mark; the ones before only a crop of the whole picture, so they are not
// annotated. Named "Screenshot-000" on, newest first one minute apart. Answers their
// absolute paths in that order.
inline QStringList writeColdDocuments(const QString &folder, int count, int annotatedFrom = 0)
{
    QImage noise(1280, 720, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xff000000u | (seed >> 8);
        }
    }
    AnnotationDocument plain(noise);
    plain.add(Annotation::make(AnnotationShape::Crop{QRectF(noise.rect())}));
    AnnotationDocument marked(noise);
    marked.add(Annotation::make(AnnotationShape::Rect{QRectF(100, 100, 400, 300), Qt::red, 6}));
    const QByteArray plainBytes = plain.encodeOrvCap();
    const QByteArray markedBytes = marked.encodeOrvCap();
    QDir().mkpath(folder);
    const QDateTime newest = QDateTime::currentDateTime().addSecs(-60);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path =
            folder + QStringLiteral("/Screenshot-%1.orvcap").arg(i, 3, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(i >= annotatedFrom ? markedBytes : plainBytes) < 0)
            return {};
        file.setFileTime(newest.addSecs(-60 * i), QFileDevice::FileModificationTime);
        paths.append(QFileInfo(path).absoluteFilePath());
    }
    return paths;
}
