// The native-messaging host's own costs: turning a full-HD JPEG screenshot from the
// browser extension into the stored PNG, beside decoding the same JPEG alone, which
// shows what the redraw and the PNG encoding add; and writing the largest frame the
// browser takes through the host's writer, beside plain writes of the same bytes.
//   taskset -c 6 bench_extension_host

#include "OffscreenBenchMain.h"
#include "SyntheticScreenshot.h"
#include "extension/ImageTranscoder.h"
#include "extension/NativeMessage.h"
#include "extension/NativeMessagingFrames.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <thread>
#include <vector>

#include <unistd.h>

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

// A pipe whose far end a thread empties as fast as it can, as a browser reading frames.
struct DrainedPipe
{
    DrainedPipe()
    {
        if (::pipe(fds) != 0)
            qFatal("no pipe");
        drain = std::thread([fd = fds[0]] {
            std::vector<char> buffer(1 << 16);
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
        });
    }
    ~DrainedPipe()
    {
        ::close(fds[1]);
        drain.join();
        ::close(fds[0]);
    }
    int fds[2] = {-1, -1};
    std::thread drain;
};

const QByteArray &largestFrameBody()
{
    static const QByteArray body = QByteArray(R"({"type":"screenshot_response","image":")") +
                                   QByteArray(NativeMessage::maxOutgoingBytes - 64, 'A') + QByteArray(R"("})");
    return body;
}

// The host's writer: queue, its thread, the length and the body.
void writeFrames(benchmark::State &state)
{
    DrainedPipe pipe;
    FrameWriter writer(pipe.fds[1]);
    for (auto _ : state) {
        writer.write(largestFrameBody());
        writer.flush(std::chrono::seconds(10));
    }
    state.SetBytesProcessed(state.iterations() * largestFrameBody().size());
}

// The same bytes with plain writes on this thread, for comparison.
void writeBytesDirectly(benchmark::State &state)
{
    DrainedPipe pipe;
    const QByteArray &body = largestFrameBody();
    for (auto _ : state) {
        qsizetype done = 0;
        while (done < body.size())
            done += std::max<ssize_t>(0, ::write(pipe.fds[1], body.constData() + done, size_t(body.size() - done)));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

} // namespace

BENCHMARK(decodeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(transcodeToPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(writeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeBytesDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
