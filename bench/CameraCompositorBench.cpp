// The webcam disc stamped into a 1920 × 1080 screen frame, as the video recorder does 30
// times a second, beside what a plain copy of one such frame costs on the same machine.
// Each benchmark reports the heap allocations (malloc, calloc, realloc and the aligned
// kinds, operator new included) and their bytes per frame. The stamp's few small ones are
// Qt's raster engine handing the scaled camera's spans to its thread pool.

#include "OffscreenBenchMain.h"
#include "recording/CameraCompositor.h"

#include <atomic>
#include <cstring>

#include <QImage>
#include <QPainter>

// Counting allocations by standing in for the C library's allocator; sanitizers bring
// their own, so there the count stays 0.
#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<long> allocationCount{0};
std::atomic<long> allocatedBytes{0};

void counted(size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(long(size), std::memory_order_relaxed);
}
} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    counted(size);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    counted(count * size);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    counted(size);
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size)
{
    counted(size);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    void *pointer = memalign(alignment, size);
    if (!pointer)
        return 12; // ENOMEM
    *result = pointer;
    return 0;
}
}

namespace {
struct Allocations
{
    long count = 0;
    long bytes = 0;
};

Allocations allocationsSoFar()
{
    return {allocationCount.load(std::memory_order_relaxed),
            allocatedBytes.load(std::memory_order_relaxed)};
}
} // namespace
#else
namespace {
struct Allocations
{
    long count = 0;
    long bytes = 0;
};

Allocations allocationsSoFar()
{
    return {};
}
} // namespace
#endif

namespace {

constexpr QSize frameSize(1920, 1080);
constexpr int bubbleSide = 320;

// A busy screen: stripes, so nothing is uniform.
QImage screenFrame()
{
    QImage frame(frameSize, QImage::Format_RGB32);
    QPainter painter(&frame);
    for (int x = 0; x < frame.width(); x += 16)
        painter.fillRect(x, 0, 16, frame.height(), QColor::fromHsv((x / 16 * 7) % 360, 120, 220));
    return frame;
}

// A 720p webcam frame with a gradient, as the camera delivers it.
QImage cameraFrame()
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor(40, 80, 160));
    gradient.setColorAt(1, QColor(220, 180, 120));
    painter.fillRect(frame.rect(), gradient);
    return frame;
}

// The bubble near the frame's bottom right, as the recorder's normalized target.
QRectF bubbleTarget()
{
    return {(frameSize.width() - bubbleSide - 40.0) / frameSize.width(),
            (frameSize.height() - bubbleSide - 40.0) / frameSize.height(),
            double(bubbleSide) / frameSize.width(), double(bubbleSide) / frameSize.height()};
}

void reportAllocations(benchmark::State &state, Allocations before)
{
    const Allocations after = allocationsSoFar();
    state.counters["allocs/frame"] =
        benchmark::Counter(double(after.count - before.count), benchmark::Counter::kAvgIterations);
    state.counters["bytes/frame"] =
        benchmark::Counter(double(after.bytes - before.bytes), benchmark::Counter::kAvgIterations);
}

void BM_CopyFrame(benchmark::State &state)
{
    const QImage source = screenFrame();
    QImage copy(frameSize, QImage::Format_RGB32);
    uchar *target = copy.bits();
    const Allocations before = allocationsSoFar();
    for (auto _ : state) {
        std::memcpy(target, source.constBits(), size_t(source.sizeInBytes()));
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}

void BM_StampInPlace(benchmark::State &state)
{
    QImage frame = screenFrame();
    const QImage camera = cameraFrame();
    CameraCompositor compositor;
    compositor.stamp(frame, camera, bubbleTarget()); // first frame: scratch and mask made
    const Allocations before = allocationsSoFar();
    for (auto _ : state) {
        benchmark::DoNotOptimize(compositor.stamp(frame, camera, bubbleTarget()));
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}

void BM_CompositeIntoOutput(benchmark::State &state)
{
    const QImage screen = screenFrame();
    const QImage camera = cameraFrame();
    CameraCompositor compositor;
    compositor.composite(screen, camera, bubbleTarget());
    const Allocations before = allocationsSoFar();
    for (auto _ : state) {
        benchmark::DoNotOptimize(compositor.composite(screen, camera, bubbleTarget()));
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}

BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StampInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeIntoOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
