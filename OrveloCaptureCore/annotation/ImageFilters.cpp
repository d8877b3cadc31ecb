#include "ImageFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Index of the cell holding each pixel centre along one axis.
std::vector<long long> cellIndices(int length, qreal cellSize, qreal anchor)
{
    std::vector<long long> cells(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        cells[size_t(i)] = (long long)std::floor((i + 0.5 - anchor) / cellSize);
    return cells;
}

// [begin, end) runs of equal cell index.
std::vector<std::pair<int, int>> runs(const std::vector<long long> &cells)
{
    std::vector<std::pair<int, int>> out;
    int begin = 0;
    for (int i = 1; i <= int(cells.size()); ++i) {
        if (i == int(cells.size()) || cells[size_t(i)] != cells[size_t(begin)]) {
            out.emplace_back(begin, i);
            begin = i;
        }
    }
    return out;
}

std::vector<float> gaussianKernel(qreal sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(double(i) * i) / (2 * sigma * sigma));
        kernel[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float &w : kernel)
        w = float(w / sum);
    return kernel;
}

// Both passes of the blur work on whole rows of channel values, 4 per pixel in memory
// order, so that every loop runs over contiguous memory and compiles to vector code.
// Each output value is still summed tap by tap in kernel order in single precision,
// then rounded to 8 bits between the passes, exactly as a pixel-by-pixel loop would:
// the result is bit for bit that of the plain separable loop. A fixed-point sum would
// round differently near half-levels, so the arithmetic stays in floats.

// Values handled per step: a fixed count lets the compiler keep them in vector
// registers and needs no tail handling inside the step.
constexpr int block = 32;

inline uint8_t toLevel(float v)
{
    return uint8_t(uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)));
}

// out[i] = sum over k of kernel[k] * taps[k][i], for i in [0, count), each sum taken
// in the order of k and rounded to a level. Where the processor has AVX2 a copy built
// for it runs on 8 values per instruction instead of 4; that target has no fused
// multiply-add, so the products are rounded before they are added, as everywhere.
__attribute__((target_clones("avx2", "default"))) void
convolve(const float *const *taps, const std::vector<float> &kernel, int count, uint8_t *out)
{
    const size_t size = kernel.size();
    int i = 0;
    for (; i + block <= count; i += block) {
        float acc[block] = {};
        for (size_t k = 0; k < size; ++k) {
            const float w = kernel[k];
            const float *src = taps[k] + i;
#pragma GCC unroll 32
            for (int t = 0; t < block; ++t)
                acc[t] += w * src[t];
        }
        for (int t = 0; t < block; ++t)
            out[i + t] = toLevel(acc[t]);
    }
    for (; i < count; ++i) {
        float acc = 0;
        for (size_t k = 0; k < size; ++k)
            acc += kernel[k] * taps[k][i];
        out[i] = toLevel(acc);
    }
}

void toFloats(const uint8_t *levels, int count, float *out)
{
    int i = 0;
    for (; i + block <= count; i += block) {
        for (int t = 0; t < block; ++t)
            out[i + t] = float(levels[i + t]);
    }
    for (; i < count; ++i)
        out[i] = float(levels[i]);
}

// Each row blurred along itself, in place. Reads past either end repeat the end pixel.
void blurRows(QImage &image, const std::vector<float> &kernel)
{
    const int radius = int(kernel.size() / 2);
    const int width = image.width();
    const int values = 4 * width;
    std::vector<float> padded(size_t(4 * (width + 2 * radius)));
    std::vector<const float *> taps(kernel.size());
    for (size_t k = 0; k < taps.size(); ++k)
        taps[k] = padded.data() + 4 * k;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t *line = image.scanLine(y);
        float *inside = padded.data() + 4 * radius;
        toFloats(line, values, inside);
        for (int j = 1; j <= radius; ++j) {
            std::copy_n(inside, 4, inside - 4 * j);
            std::copy_n(inside + values - 4, 4, inside + values - 4 + 4 * j);
        }
        convolve(taps.data(), kernel, values, line);
    }
}

// Each column blurred along itself, in place, a whole row of outputs at a time: row y
// is the weighted sum of rows y - radius .. y + radius, held as floats in a ring
// that each row enters once. Reads past the top or bottom repeat the end row.
void blurColumns(QImage &image, const std::vector<float> &kernel)
{
    const int radius = int(kernel.size() / 2);
    const int height = image.height();
    const int values = 4 * image.width();
    const int ringRows = std::min(int(kernel.size()), height);
    std::vector<float> ring(size_t(ringRows) * size_t(values));
    auto row = [&](int y) { return ring.data() + size_t(y % ringRows) * size_t(values); };
    std::vector<const float *> taps(kernel.size());
    int loaded = 0; // rows [0, loaded) have entered the ring
    for (int y = 0; y < height; ++y) {
        // Row y + radius is the last one output y reads; rows are read before any
        // output overwrites them, since output y only reads rows up from y - radius.
        for (const int last = std::min(y + radius, height - 1); loaded <= last; ++loaded)
            toFloats(image.constScanLine(loaded), values, row(loaded));
        for (size_t k = 0; k < taps.size(); ++k)
            taps[k] = row(std::clamp(y - radius + int(k), 0, height - 1));
        convolve(taps.data(), kernel, values, image.scanLine(y));
    }
}

} // namespace

QImage ImageFilters::pixelate(const QImage &image, qreal cellSize, QPointF anchor)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || !(cellSize > 0))
        return out;
    const auto columns = runs(cellIndices(out.width(), cellSize, anchor.x()));
    const auto rows = runs(cellIndices(out.height(), cellSize, anchor.y()));
    for (const auto &[top, bottom] : rows) {
        for (const auto &[left, right] : columns) {
            std::array<uint64_t, 4> sum{0, 0, 0, 0};
            for (int y = top; y < bottom; ++y) {
                const auto *line = reinterpret_cast<const uint32_t *>(out.constScanLine(y));
                for (int x = left; x < right; ++x) {
                    const uint32_t px = line[x];
                    sum[0] += px >> 24;
                    sum[1] += (px >> 16) & 0xff;
                    sum[2] += (px >> 8) & 0xff;
                    sum[3] += px & 0xff;
                }
            }
            const uint64_t n = uint64_t(bottom - top) * uint64_t(right - left);
            auto mean = [n](uint64_t s) { return uint32_t((s + n / 2) / n); };
            const uint32_t cell =
                mean(sum[0]) << 24 | mean(sum[1]) << 16 | mean(sum[2]) << 8 | mean(sum[3]);
            for (int y = top; y < bottom; ++y) {
                auto *line = reinterpret_cast<uint32_t *>(out.scanLine(y));
                std::fill(line + left, line + right, cell);
            }
        }
    }
    return out;
}

QImage ImageFilters::gaussianBlur(const QImage &image, qreal sigma)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Below a hundredth of a pixel the kernel is the identity in 8 bits.
    if (out.isNull() || !(sigma >= 0.01))
        return out;
    const std::vector<float> kernel = gaussianKernel(sigma);
    blurRows(out, kernel);
    blurColumns(out, kernel);
    return out;
}
