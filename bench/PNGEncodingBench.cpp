// PNG writers side by side over generated desktop-like screens (text, gradients, a
// photo-like wallpaper, flat colour, and a mixed desktop) at 1080p and 4K: the median
// time and the bytes per writer, against today's QImage::save in the same run, and the
// writer picked: the fastest whose total size stays within 15 % of QImage::save's.
// Every output is decoded and compared with its source's pixels.
//
// Run it on the cores to measure, e.g. taskset -c 0,1 build/ci/bench/bench_png_encoding
// (ORVELO_BENCH_REPEATS sets the runs per image, 5 by default; ORVELO_BENCH_SIZES
// "1080p", "4k" or both; ORVELO_BENCH_WRITERS a few parts of the writers' names).

#include "Statistics.h"
#include "capture/PNGBandEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <libdeflate.h>
#include <optional>
#include <png.h>
#include <spng.h>
#include <vector>
#include <zlib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace {

using Encoder = std::function<std::optional<QByteArray>(const QImage &)>;

QFont benchFont(int pixels)
{
    static const int family = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFont font(QFontDatabase::applicationFontFamilies(family).value(0));
    font.setPixelSize(pixels);
    return font;
}

QString randomWord(QRandomGenerator &random)
{
    QString word;
    const int length = 2 + int(random.bounded(9));
    for (int i = 0; i < length; ++i)
        word.append(QChar(u'a' + int(random.bounded(26))));
    return word;
}

// Lines of anti-aliased text in a window with a title bar and a side list.
void paintTextWindow(QPainter &painter, const QRect &area, quint32 seed)
{
    QRandomGenerator random(seed);
    painter.fillRect(area, QColor(252, 252, 252));
    painter.fillRect(area.x(), area.y(), area.width(), 36, QColor(48, 52, 60));
    const int side = area.width() / 6;
    painter.fillRect(area.x(), area.y() + 36, side, area.height() - 36, QColor(236, 238, 242));
    const int pixels = std::max(13, area.height() / 70);
    painter.setFont(benchFont(pixels));
    const int lineHeight = pixels * 3 / 2;
    painter.setPen(QColor(60, 60, 70));
    for (int y = area.y() + 60; y < area.bottom() - lineHeight; y += lineHeight)
        painter.drawText(area.x() + 12, y, randomWord(random));
    painter.setPen(QColor(20, 20, 24));
    for (int y = area.y() + 60; y < area.bottom() - lineHeight; y += lineHeight) {
        int x = area.x() + side + 20;
        for (;;) {
            const QString word = randomWord(random);
            const int advance = painter.fontMetrics().horizontalAdvance(word + u' ');
            if (x + advance > area.right() - 20)
                break;
            painter.drawText(x, y, word);
            x += advance;
        }
    }
}

// A smooth picture with grain, as a photograph of a landscape compresses.
void paintPhoto(QImage &image, const QRect &area, quint32 seed)
{
    QRandomGenerator random(seed);
    const double scale = 1920.0 / image.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const double u = x * scale, v = y * scale;
            const double shade = 0.5 + 0.25 * std::sin(u / 97.0) * std::cos(v / 61.0) +
                                 0.2 * std::sin((u + v) / 233.0);
            const int grain = int(random.bounded(13)) - 6;
            auto channel = [&](double base) {
                return std::clamp(int(base * shade * 255.0) + grain, 0, 255);
            };
            line[x] = qRgb(channel(0.9), channel(0.75 + 0.2 * std::sin(v / 150.0)), channel(0.6));
        }
    }
}

void paintGradients(QPainter &painter, const QRect &area)
{
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, QColor(30, 60, 120));
    sky.setColorAt(0.5, QColor(120, 80, 160));
    sky.setColorAt(1, QColor(240, 160, 90));
    painter.fillRect(area, sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 6; ++i) {
        const QRect card(area.x() + area.width() * i / 7 + 20, area.y() + area.height() / 4,
                         area.width() / 8, area.height() / 2);
        QLinearGradient fill(card.topLeft(), card.bottomLeft());
        fill.setColorAt(0, QColor::fromHsv(40 * i, 90, 250));
        fill.setColorAt(1, QColor::fromHsv(40 * i + 20, 160, 140));
        painter.setBrush(fill);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(card, 18, 18);
    }
}

struct Screen
{
    QString name;
    QImage image;
};

std::vector<Screen> screens(QSize size)
{
    const QRect all(QPoint(0, 0), size);
    auto blank = [&] {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(246, 246, 248));
        return image;
    };
    std::vector<Screen> made;

    QImage text = blank();
    {
        QPainter painter(&text);
        paintTextWindow(painter, all, 1);
    }
    made.push_back({QStringLiteral("text"), text});

    QImage gradients = blank();
    {
        QPainter painter(&gradients);
        paintGradients(painter, all);
    }
    made.push_back({QStringLiteral("gradients"), gradients});

    QImage photo = blank();
    paintPhoto(photo, all, 2);
    made.push_back({QStringLiteral("photo"), photo});

    QImage flat = blank();
    {
        QPainter painter(&flat);
        painter.fillRect(all, QColor(58, 110, 165));
        painter.fillRect(
            QRect(size.width() / 5, size.height() / 6, size.width() / 2, size.height() / 2),
            Qt::white);
        painter.fillRect(0, size.height() - 40, size.width(), 40, QColor(30, 30, 30));
    }
    made.push_back({QStringLiteral("flat"), flat});

    QImage desktop = blank();
    paintPhoto(desktop, all, 3);
    {
        QPainter painter(&desktop);
        paintTextWindow(
            painter,
            QRect(size.width() / 12, size.height() / 10, size.width() / 2, size.height() * 7 / 10),
            4);
        paintGradients(painter, QRect(size.width() * 2 / 3, size.height() / 5, size.width() / 4,
                                      size.height() / 3));
        paintTextWindow(
            painter,
            QRect(size.width() * 3 / 5, size.height() * 3 / 5, size.width() / 3, size.height() / 3),
            5);
        painter.fillRect(0, size.height() - 40, size.width(), 40, QColor(30, 30, 30));
    }
    made.push_back({QStringLiteral("desktop"), desktop});
    return made;
}

std::optional<QByteArray> qimageSave(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? std::optional<QByteArray>(bytes) : std::nullopt;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void pngFlush(png_structp) {}

// libpng at a zlib level with one filter, straight from the 32-bit rows.
std::optional<QByteArray> libpngEncode(const QImage &image, int level, int filter)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);                         // memory order of RGB32 on little-endian
    png_set_filler(png, 0, PNG_FILLER_AFTER); // drops the fourth byte
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// libspng at a zlib level with one filter choice; it takes packed RGB, so the
// conversion is part of its time.
std::optional<QByteArray> spngEncode(const QImage &image, int level, int filterChoice)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.bytesPerLine() != rgb.width() * 3)
        return std::nullopt;
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, filterChoice);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(rgb.width());
    ihdr.height = uint32_t(rgb.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    std::optional<QByteArray> out;
    if (spng_encode_image(ctx, rgb.constBits(), size_t(rgb.sizeInBytes()), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) == 0) {
        size_t length = 0;
        int error = 0;
        void *buffer = spng_get_png_buffer(ctx, &length, &error);
        if (buffer && error == 0)
            out = QByteArray(static_cast<const char *>(buffer), qsizetype(length));
        std::free(buffer);
    }
    spng_ctx_free(ctx);
    return out;
}

void appendChunk(QByteArray &png, const char type[4], const QByteArray &data)
{
    auto bigEndian = [&](quint32 value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        png.append(bytes, 4);
    };
    bigEndian(quint32(data.size()));
    png.append(type, 4);
    png.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    bigEndian(quint32(crc));
}

// libdeflate over the whole image, up-filtered, as one stream on one thread: what the
// band writer's libdeflate bands cost without their join.
std::optional<QByteArray> libdeflateEncode(const QImage &source, int level)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const qsizetype rowBytes = qsizetype(image.width()) * 3, lineBytes = rowBytes + 1;
    std::vector<uchar> filtered(static_cast<size_t>(lineBytes * image.height()));
    std::vector<uchar> prev(static_cast<size_t>(rowBytes), 0);
    std::vector<uchar> cur(static_cast<size_t>(rowBytes));
    for (int y = 0; y < image.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            cur[size_t(3 * x)] = uchar(qRed(pixels[x]));
            cur[size_t(3 * x + 1)] = uchar(qGreen(pixels[x]));
            cur[size_t(3 * x + 2)] = uchar(qBlue(pixels[x]));
        }
        uchar *out = filtered.data() + y * lineBytes;
        out[0] = 2;
        for (qsizetype i = 0; i < rowBytes; ++i)
            out[1 + i] = uchar(cur[size_t(i)] - prev[size_t(i)]);
        std::swap(cur, prev);
    }
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    QByteArray idat(qsizetype(libdeflate_zlib_compress_bound(compressor, filtered.size())), '\0');
    const size_t written = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(),
                                                    idat.data(), size_t(idat.size()));
    libdeflate_free_compressor(compressor);
    if (written == 0)
        return std::nullopt;
    idat.resize(qsizetype(written));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    const quint32 size[2] = {quint32(image.width()), quint32(image.height())};
    for (int i = 0; i < 8; ++i)
        header[i] = char(size[i / 4] >> (24 - 8 * (i % 4)));
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

Encoder bands(int level, PNGBandEncoder::Filter filter, bool rle = false, int threads = 0,
              PNGBandEncoder::Deflater deflater = PNGBandEncoder::Deflater::Libdeflate)
{
    return [=](const QImage &image) {
        PNGBandEncoder::Options options;
        options.level = level;
        options.filter = filter;
        options.runLengthOnly = rle;
        options.threads = threads;
        options.deflater = deflater;
        return PNGBandEncoder::encode(image, options);
    };
}

struct Writer
{
    QString name;
    Encoder encode;
};

std::vector<Writer> writers()
{
    using F = PNGBandEncoder::Filter;
    constexpr PNGBandEncoder::Deflater zlib = PNGBandEncoder::Deflater::Zlib;
    auto libpng = [](int level, int filter) {
        return [=](const QImage &i) { return libpngEncode(i, level, filter); };
    };
    auto spng = [](int level, int filter) {
        return [=](const QImage &i) { return spngEncode(i, level, filter); };
    };
    return {
        {QStringLiteral("QImage::save (today)"), qimageSave},
        {QStringLiteral("libpng z1 sub"), libpng(1, PNG_FILTER_SUB)},
        {QStringLiteral("libpng z1 up"), libpng(1, PNG_FILTER_UP)},
        {QStringLiteral("libpng z2 up"), libpng(2, PNG_FILTER_UP)},
        {QStringLiteral("libpng z3 up"), libpng(3, PNG_FILTER_UP)},
        {QStringLiteral("libspng z1 sub"), spng(1, SPNG_FILTER_CHOICE_SUB)},
        {QStringLiteral("libspng z1 up"), spng(1, SPNG_FILTER_CHOICE_UP)},
        {QStringLiteral("libspng z2 up"), spng(2, SPNG_FILTER_CHOICE_UP)},
        {QStringLiteral("libdeflate 1 up, 1 stream"),
         [](const QImage &i) { return libdeflateEncode(i, 1); }},
        {QStringLiteral("libdeflate 2 up, 1 stream"),
         [](const QImage &i) { return libdeflateEncode(i, 2); }},
        {QStringLiteral("zlib bands 1 up, 1 thr"), bands(1, F::Up, false, 1, zlib)},
        {QStringLiteral("zlib bands 1 up"), bands(1, F::Up, false, 0, zlib)},
        {QStringLiteral("zlib bands 1 sub"), bands(1, F::Sub, false, 0, zlib)},
        {QStringLiteral("zlib bands 1 up rle"), bands(1, F::Up, true, 0, zlib)},
        {QStringLiteral("zlib bands 2 up"), bands(2, F::Up, false, 0, zlib)},
        {QStringLiteral("bands 1 up, 1 thread"), bands(1, F::Up, false, 1)},
        {QStringLiteral("bands 1 none"), bands(1, F::None)},
        {QStringLiteral("bands 1 sub"), bands(1, F::Sub)},
        {QStringLiteral("bands 1 up"), bands(1, F::Up)},
        {QStringLiteral("bands 1 paeth"), bands(1, F::Paeth)},
        {QStringLiteral("bands 2 up"), bands(2, F::Up)},
        {QStringLiteral("bands 3 up"), bands(3, F::Up)},
    };
}

bool samePixels(const QByteArray &png, const QImage &source)
{
    const QImage decoded = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    return decoded == source.convertToFormat(QImage::Format_RGB32);
}

void measure(QSize size, int repeats)
{
    const std::vector<Screen> images = screens(size);
    // ORVELO_BENCH_WRITERS: comma-separated parts of the names to run; the reference
    // always runs.
    std::vector<Writer> all = writers();
    const QStringList wanted =
        qEnvironmentVariable("ORVELO_BENCH_WRITERS").split(u',', Qt::SkipEmptyParts);
    if (!wanted.isEmpty()) {
        all.erase(std::remove_if(all.begin() + 1, all.end(),
                                 [&](const Writer &writer) {
                                     return std::none_of(wanted.begin(), wanted.end(),
                                                         [&](const QString &part) {
                                                             return writer.name.contains(part);
                                                         });
                                 }),
                  all.end());
    }
    printf("\n%dx%d, %d processors usable, median of %d rounds per image (writers "
           "interleaved within each round)\n",
           size.width(), size.height(), PNGBandEncoder::usableProcessors(), repeats);

    // Round by round, every writer over every image: a burst of load from elsewhere
    // falls on all writers alike instead of on whichever ran then.
    const size_t writerCount = all.size(), imageCount = images.size();
    std::vector<std::vector<double>> times(writerCount * imageCount);
    std::vector<std::optional<QByteArray>> outputs(writerCount * imageCount);
    for (int round = 0; round < repeats; ++round) {
        for (size_t w = 0; w < writerCount; ++w) {
            for (size_t i = 0; i < imageCount; ++i) {
                QElapsedTimer took;
                took.start();
                std::optional<QByteArray> bytes = all[w].encode(images[i].image);
                times[w * imageCount + i].push_back(took.nsecsElapsed() / 1e6);
                outputs[w * imageCount + i] = std::move(bytes);
            }
        }
    }

    printf("%-24s", "writer");
    for (const Screen &screen : images)
        printf(" %18s", qPrintable(screen.name));
    printf(" %10s %11s %7s %7s\n", "total ms", "total bytes", "time x", "size x");
    double referenceMs = 0;
    qint64 referenceBytes = 0;
    QString picked;
    double pickedMs = 0;
    for (size_t w = 0; w < writerCount; ++w) {
        const Writer &writer = all[w];
        printf("%-24s", qPrintable(writer.name));
        double totalMs = 0;
        qint64 totalBytes = 0;
        bool valid = true;
        for (size_t i = 0; i < imageCount; ++i) {
            const std::optional<QByteArray> &bytes = outputs[w * imageCount + i];
            const bool fine = bytes && samePixels(*bytes, images[i].image);
            valid = valid && fine;
            const double ms = median(times[w * imageCount + i]);
            totalMs += ms;
            totalBytes += bytes ? bytes->size() : 0;
            printf(" %7.1f ms %7.0fk%s", ms, bytes ? bytes->size() / 1024.0 : 0.0, fine ? "" : "!");
        }
        if (w == 0) {
            referenceMs = totalMs;
            referenceBytes = totalBytes;
        }
        const double sizeRatio = double(totalBytes) / double(referenceBytes);
        printf(" %10.1f %11lld %6.2fx %6.2fx%s\n", totalMs, static_cast<long long>(totalBytes),
               totalMs / referenceMs, sizeRatio, valid ? "" : "  (output differs from the source)");
        if (valid && sizeRatio <= 1.15 && (picked.isEmpty() || totalMs < pickedMs)) {
            picked = writer.name;
            pickedMs = totalMs;
        }
    }
    printf("fastest within +15 %% size: %s, %.1f ms per image (QImage::save %.1f ms), %.2fx\n",
           qPrintable(picked), pickedMs / double(images.size()),
           referenceMs / double(images.size()), pickedMs / referenceMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int repeats = std::max(1, qEnvironmentVariableIsSet("ORVELO_BENCH_REPEATS")
                                        ? qEnvironmentVariableIntValue("ORVELO_BENCH_REPEATS")
                                        : 5);
    const QString sizes = qEnvironmentVariable("ORVELO_BENCH_SIZES", QStringLiteral("1080p,4k"));
    if (sizes.contains(QStringLiteral("1080p")))
        measure(QSize(1920, 1080), repeats);
    if (sizes.contains(QStringLiteral("4k")))
        measure(QSize(3840, 2160), repeats);
    return 0;
}
