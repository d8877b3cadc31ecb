// The native-messaging host's own costs: turning a full-HD JPEG screenshot from the
// browser extension into the stored PNG, beside decoding the same JPEG alone, which
// shows what the redraw and the PNG encoding add.
//   taskset -c 6 bench_extension_host

#include "OffscreenBenchMain.h"
#include "SyntheticScreenshot.h"
#include "extension/ImageTranscoder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {

// The extension sends JPEG at about this quality.
constexpr int jpegQuality = 90;

const QByteArray &screenshotJPEG()
{
    static const QByteArray bytes = [] {
        const QImage image = QImage::fromData(
            syntheticScreenshotPNG(3, QColor(60, 90, 140), QRect(1200, 300, 600, 500)), "PNG");
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "JPEG", jpegQuality))
            qFatal("cannot make the JPEG screenshot");
        return jpeg;
    }();
    return bytes;
}

QString kilobytes(qsizetype bytes)
{
    return QStringLiteral("%1 KB").arg(bytes / 1000);
}

void decodeJPEG(benchmark::State &state)
{
    const QByteArray &jpeg = screenshotJPEG();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("the JPEG did not decode");
        benchmark::DoNotOptimize(image);
    }
    state.SetLabel(QStringLiteral("JPEG %1").arg(kilobytes(jpeg.size())).toStdString());
}

void transcodeToPNG(benchmark::State &state)
{
    const QByteArray &jpeg = screenshotJPEG();
    qsizetype pngSize = 0;
    for (auto _ : state) {
        const QByteArray png = ImageTranscoder::jpegToPNG(jpeg, ImageTranscoder::hostMaxBytes,
                                                          ImageTranscoder::hostMaxPixels);
        pngSize = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.SetLabel(QStringLiteral("JPEG %1 -> PNG %2")
                       .arg(kilobytes(jpeg.size()), kilobytes(pngSize))
                       .toStdString());
}

// ---- Writing 1 MiB frames to the extension: to be added here. ----

} // namespace

BENCHMARK(decodeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(transcodeToPNG)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
