#include "ImageFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// One pass of the separable blur over `count` lines of `length` pixels; pixel j of
// line i is at data[i * lineStep + j * pixelStep]. Reads past either end repeat the
// end pixel.
void blurLines(uint32_t *data, int count, int length, qsizetype lineStep, qsizetype pixelStep,
               const std::vector<float> &kernel)
{
    const int radius = int(kernel.size() / 2);
    std::vector<std::array<float, 4>> padded(size_t(length + 2 * radius));
    for (int line = 0; line < count; ++line) {
        uint32_t *base = data + line * lineStep;
        for (int j = -radius; j < length + radius; ++j) {
            const uint32_t px = base[std::clamp(j, 0, length - 1) * pixelStep];
            padded[size_t(j + radius)] = {float(px >> 24), float((px >> 16) & 0xff),
                                          float((px >> 8) & 0xff), float(px & 0xff)};
        }
        for (int j = 0; j < length; ++j) {
            std::array<float, 4> acc{0, 0, 0, 0};
            const std::array<float, 4> *window = &padded[size_t(j)];
            for (size_t k = 0; k < kernel.size(); ++k) {
                const float w = kernel[k];
                acc[0] += w * window[k][0];
                acc[1] += w * window[k][1];
                acc[2] += w * window[k][2];
                acc[3] += w * window[k][3];
            }
            auto channel = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            base[j * pixelStep] = channel(acc[0]) << 24 | channel(acc[1]) << 16 |
                                  channel(acc[2]) << 8 | channel(acc[3]);
        }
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
    auto *data = reinterpret_cast<uint32_t *>(out.bits());
    const qsizetype stride = out.bytesPerLine() / 4;
    blurLines(data, out.height(), out.width(), stride, 1, kernel);
    blurLines(data, out.width(), out.height(), 1, stride, kernel);
    return out;
}
