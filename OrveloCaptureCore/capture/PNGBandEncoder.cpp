#include "capture/PNGBandEncoder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <libdeflate.h>
#include <sched.h>
#include <vector>
#include <zlib.h>

#include <QRunnable>
#include <QThreadPool>

namespace PNGBandEncoder {

namespace {

constexpr int minRowsPerBand = 32;
// Rows filtered before each hand-over to zlib: large enough to keep its calls few,
// small enough to stay in the cache.
constexpr qsizetype feedBytes = 256 * 1024;

void putBigEndian(uchar *at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

uLong chunkCRC(const char type[4], const QByteArray &data)
{
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    return crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
}

void appendChunk(QByteArray &out, const char type[4], const QByteArray &data,
                 std::optional<uLong> known = {})
{
    uchar length[4];
    putBigEndian(length, quint32(data.size()));
    out.append(reinterpret_cast<const char *>(length), 4);
    out.append(type, 4);
    out.append(data);
    const uLong crc = known ? *known : chunkCRC(type, data);
    uchar sum[4];
    putBigEndian(sum, quint32(crc));
    out.append(reinterpret_cast<const char *>(sum), 4);
}

// One scan line of the image as PNG samples: R, G, B (and A).
void toSamples(const QImage &image, int y, bool alpha, uchar *out)
{
    const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    const int width = image.width();
    if (alpha) {
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = uchar(qRed(pixels[x]));
            out[1] = uchar(qGreen(pixels[x]));
            out[2] = uchar(qBlue(pixels[x]));
            out[3] = uchar(qAlpha(pixels[x]));
        }
    } else {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = uchar(qRed(pixels[x]));
            out[1] = uchar(qGreen(pixels[x]));
            out[2] = uchar(qBlue(pixels[x]));
        }
    }
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Writes the filter byte and the filtered row of `cur` (with `prev` the row above).
void filterRow(Filter filter, const uchar *cur, const uchar *prev, qsizetype bytes, int bpp,
               uchar *out)
{
    switch (filter) {
    case Filter::None:
        out[0] = 0;
        std::memcpy(out + 1, cur, size_t(bytes));
        return;
    case Filter::Sub:
        out[0] = 1;
        for (qsizetype i = 0; i < bpp; ++i)
            out[1 + i] = cur[i];
        for (qsizetype i = bpp; i < bytes; ++i)
            out[1 + i] = uchar(cur[i] - cur[i - bpp]);
        return;
    case Filter::Up:
        out[0] = 2;
        for (qsizetype i = 0; i < bytes; ++i)
            out[1 + i] = uchar(cur[i] - prev[i]);
        return;
    case Filter::Paeth:
        out[0] = 4;
        for (qsizetype i = 0; i < bpp; ++i)
            out[1 + i] = uchar(cur[i] - prev[i]);
        for (qsizetype i = bpp; i < bytes; ++i)
            out[1 + i] = uchar(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        return;
    }
}

// Whether most of the band's filtered bytes are zeros, from a sample of its rows: flat
// colour and text on a plain ground, which zlib deflates faster than libdeflate (and
// row by row, in the cache); libdeflate wins where rows differ (photos, grain).
bool mostlyZeros(const QImage &image, bool alpha, Filter filter, int firstRow, int rows)
{
    constexpr int sampleRows = 16;
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(image.width()) * bpp;
    std::vector<uchar> prev(static_cast<size_t>(rowBytes));
    std::vector<uchar> cur(static_cast<size_t>(rowBytes));
    std::vector<uchar> out(static_cast<size_t>(rowBytes + 1));
    qsizetype zeros = 0, total = 0;
    for (int row = firstRow; row < firstRow + rows; row += std::max(1, rows / sampleRows)) {
        toSamples(image, row, alpha, cur.data());
        if (row > 0)
            toSamples(image, row - 1, alpha, prev.data());
        else
            std::fill(prev.begin(), prev.end(), uchar(0));
        filterRow(filter, cur.data(), prev.data(), rowBytes, bpp, out.data());
        zeros += std::count(out.cbegin() + 1, out.cend(), uchar(0));
        total += rowBytes;
    }
    return zeros * 10 > total * 6;
}

struct Band
{
    int firstRow = 0;
    int rows = 0;
    bool last = false;
    bool ok = false;
    uLong adler = 1;
    uLong filteredBytes = 0;
    QByteArray idat; // the IDAT chunk's data
    uLong crc = 0;
};

// Filters and deflates one band into a raw deflate stream that the next band's
// continues: a sync flush leaves it on a byte boundary without a final block.
void compressBand(const QImage &image, bool alpha, const Options &options, Band &band,
                  bool withHeader)
{
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(image.width()) * bpp;
    const qsizetype lineBytes = rowBytes + 1;
    const int rowsPerFeed = int(std::max<qsizetype>(1, feedBytes / lineBytes));

    z_stream zs{};
    if (deflateInit2(&zs, std::clamp(options.level, 1, 9), Z_DEFLATED, -15, 8,
                     options.runLengthOnly ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    try {
        std::vector<uchar> prev(static_cast<size_t>(rowBytes), 0);
        std::vector<uchar> cur(static_cast<size_t>(rowBytes));
        std::vector<uchar> feed(static_cast<size_t>(lineBytes * rowsPerFeed));
        if (band.firstRow > 0)
            toSamples(image, band.firstRow - 1, alpha, prev.data());

        band.idat.resize(std::max<qsizetype>(4096, qsizetype(band.rows) * lineBytes / 4));
        qsizetype written = 0;
        if (withHeader) {
            // Deflate, 32 KiB window, fastest: 0x78 0x01 (a multiple of 31).
            band.idat[0] = char(0x78);
            band.idat[1] = char(0x01);
            written = 2;
        }
        auto deflateSome = [&](const uchar *data, qsizetype size, int flush) {
            zs.next_in = const_cast<Bytef *>(data);
            zs.avail_in = uInt(size);
            for (;;) {
                if (written == band.idat.size())
                    band.idat.resize(band.idat.size() + band.idat.size() / 2 + 4096);
                zs.next_out = reinterpret_cast<Bytef *>(band.idat.data() + written);
                zs.avail_out = uInt(band.idat.size() - written);
                const int result = deflate(&zs, flush);
                written = band.idat.size() - qsizetype(zs.avail_out);
                if (result == Z_STREAM_END)
                    return true;
                if (result != Z_OK && result != Z_BUF_ERROR)
                    return false;
                if (zs.avail_in == 0 && zs.avail_out != 0)
                    return flush == Z_NO_FLUSH || flush == Z_SYNC_FLUSH;
            }
        };

        bool fine = true;
        for (int row = 0; row < band.rows && fine;) {
            const int count = std::min(rowsPerFeed, band.rows - row);
            for (int i = 0; i < count; ++i) {
                toSamples(image, band.firstRow + row + i, alpha, cur.data());
                filterRow(options.filter, cur.data(), prev.data(), rowBytes, bpp,
                          feed.data() + i * lineBytes);
                std::swap(cur, prev);
            }
            const qsizetype size = count * lineBytes;
            band.adler = adler32(band.adler, feed.data(), uInt(size));
            band.filteredBytes += uLong(size);
            row += count;
            const bool end = row == band.rows;
            fine = deflateSome(feed.data(), size,
                               end ? (band.last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        }
        band.idat.resize(written);
        band.crc = chunkCRC("IDAT", band.idat);
        band.ok = fine;
    } catch (const std::bad_alloc &) {
        band.ok = false;
    }
    deflateEnd(&zs);
}

// Lets the raw deflate stream in bytes [start, end) be continued by another: clears the
// final flag of its last block and ends it with an empty stored block, on a byte
// boundary, as zlib's sync flush does. libdeflate writes only whole streams, so where
// its last block begins and at which bit it ends are found by inflating it with zlib,
// which stops at every block's end. False when it does not inflate to its end.
bool makeContinuable(QByteArray &bytes, qsizetype start, qsizetype end)
{
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    std::vector<Bytef> sink(256 * 1024);
    auto *in = reinterpret_cast<Bytef *>(bytes.data() + start);
    zs.next_in = in;
    zs.avail_in = uInt(end - start);
    quint64 lastBlock = 0; // the bit its header starts at
    std::optional<quint64> endBit;
    bool ended = false;
    for (;;) {
        zs.next_out = sink.data();
        zs.avail_out = uInt(sink.size());
        const int result = inflate(&zs, Z_BLOCK);
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (result != Z_OK)
            break;
        // Bits 0-2: bits of the last byte read not used yet; 64: in the final block;
        // 128: stopped at a block's end. At the stream's end those bits are gone, so
        // the end is where the final block's end stopped.
        if (zs.data_type & 128) {
            const quint64 bit = quint64(zs.next_in - in) * 8 - quint64(zs.data_type & 7);
            if (zs.data_type & 64)
                endBit = bit;
            else
                lastBlock = bit;
        }
    }
    inflateEnd(&zs);
    if (!ended || !endBit)
        return false;
    auto *data = reinterpret_cast<uchar *>(bytes.data() + start);
    data[lastBlock / 8] &= uchar(~(1u << (lastBlock % 8)));
    // The stored block's three header bits (not final, stored) are zeros after the end,
    // then the rest of that byte, then its empty length and the length's complement.
    if (*endBit % 8)
        data[*endBit / 8] &= uchar((1u << (*endBit % 8)) - 1);
    bytes.resize(start + qsizetype((*endBit + 3 + 7) / 8), '\0');
    bytes.append("\x00\x00\xff\xff", 4);
    return true;
}

// Filters the band into one buffer and deflates it with libdeflate; a band but the
// last is then made continuable.
void compressBandWithLibdeflate(const QImage &image, bool alpha, const Options &options, Band &band,
                                bool withHeader)
{
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = qsizetype(image.width()) * bpp;
    const qsizetype lineBytes = rowBytes + 1;
    libdeflate_compressor *compressor =
        libdeflate_alloc_compressor(std::clamp(options.level, 1, 12));
    if (!compressor)
        return;
    try {
        std::vector<uchar> prev(static_cast<size_t>(rowBytes), 0);
        std::vector<uchar> cur(static_cast<size_t>(rowBytes));
        std::vector<uchar> filtered(static_cast<size_t>(lineBytes * band.rows));
        if (band.firstRow > 0)
            toSamples(image, band.firstRow - 1, alpha, prev.data());
        for (int row = 0; row < band.rows; ++row) {
            toSamples(image, band.firstRow + row, alpha, cur.data());
            filterRow(options.filter, cur.data(), prev.data(), rowBytes, bpp,
                      filtered.data() + row * lineBytes);
            std::swap(cur, prev);
        }
        band.adler = adler32_z(1, filtered.data(), filtered.size());
        band.filteredBytes = uLong(filtered.size());

        const qsizetype header = withHeader ? 2 : 0;
        const size_t bound =
            std::max(libdeflate_deflate_compress_bound(compressor, filtered.size()),
                     size_t(deflateBound(nullptr, uLong(filtered.size()))) + 16);
        band.idat.resize(header + qsizetype(bound));
        if (withHeader) {
            band.idat[0] = char(0x78);
            band.idat[1] = char(0x01);
        }
        const size_t written = libdeflate_deflate_compress(
            compressor, filtered.data(), filtered.size(), band.idat.data() + header, bound);
        band.ok = written > 0;
        if (band.ok) {
            band.idat.resize(header + qsizetype(written));
            if (!band.last)
                band.ok = makeContinuable(band.idat, header, band.idat.size());
        }
        if (band.ok)
            band.crc = chunkCRC("IDAT", band.idat);
    } catch (const std::bad_alloc &) {
        band.ok = false;
    }
    libdeflate_free_compressor(compressor);
}

QThreadPool &bandPool()
{
    // Its own pool: the capture's encoding itself runs on the global one, and a band
    // must never wait behind the task that waits for it.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::max(1, usableProcessors() - 1));
        made->setExpiryTimeout(30000);
        return made;
    }();
    return *pool;
}

} // namespace

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

std::optional<QByteArray> encode(const QImage &source, const Options &options)
{
    if (source.isNull())
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    const QImage::Format wanted = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage image = source.format() == wanted ? source : source.convertToFormat(wanted);
    if (image.isNull())
        return std::nullopt;

    const int threads =
        std::clamp(options.threads > 0 ? options.threads : usableProcessors(), 1, 16);
    // A few bands per thread even out content that compresses unevenly (a photo
    // in one part of the screen, flat colour in the rest).
    const int bandCount =
        std::clamp(image.height() / minRowsPerBand, 1, threads == 1 ? 1 : threads * 3);
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        bands[size_t(i)].firstRow = int(qint64(image.height()) * i / bandCount);
        bands[size_t(i)].rows =
            int(qint64(image.height()) * (i + 1) / bandCount) - bands[size_t(i)].firstRow;
    }
    bands.back().last = true;

    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next.fetch_add(1); i < bandCount; i = next.fetch_add(1)) {
            Band &band = bands[size_t(i)];
            const bool libdeflate =
                options.deflater == Deflater::Libdeflate && !options.runLengthOnly &&
                !mostlyZeros(image, alpha, options.filter, band.firstRow, band.rows);
            (libdeflate ? compressBandWithLibdeflate : compressBand)(image, alpha, options, band,
                                                                     i == 0);
        }
    };
    const int helpers = std::min(threads, bandCount) - 1;
    std::latch done(helpers);
    for (int i = 0; i < helpers; ++i) {
        bandPool().start([&] {
            work();
            done.count_down();
        });
    }
    work();
    done.wait();

    uLong adler = 1;
    qsizetype total = 8 + 25 + 12 + 16;
    for (const Band &band : bands) {
        if (!band.ok)
            return std::nullopt;
        adler = adler32_combine(adler, band.adler, z_off_t(band.filteredBytes));
        total += band.idat.size() + 12;
    }

    try {
        QByteArray png;
        png.reserve(total);
        png.append("\x89PNG\r\n\x1a\n", 8);
        QByteArray header(13, '\0');
        auto *h = reinterpret_cast<uchar *>(header.data());
        putBigEndian(h, quint32(image.width()));
        putBigEndian(h + 4, quint32(image.height()));
        h[8] = 8;             // bits per sample
        h[9] = alpha ? 6 : 2; // RGBA or RGB
        appendChunk(png, "IHDR", header);
        for (const Band &band : bands) {
            if (!band.idat.isEmpty())
                appendChunk(png, "IDAT", band.idat, band.crc);
        }
        QByteArray checksum(4, '\0');
        putBigEndian(reinterpret_cast<uchar *>(checksum.data()), quint32(adler));
        appendChunk(png, "IDAT", checksum);
        appendChunk(png, "IEND", {});
        return png;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

} // namespace PNGBandEncoder
