// Flattening a 4K capture with 50 annotations, as saving, copying and the capture
// history's derived images do.

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "annotation/ImageFilters.h"

#include "OffscreenBenchMain.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <numbers>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

using S = AnnotationShape;

QImage screenshot()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor(32, 40, 64));
    gradient.setColorAt(1, QColor(220, 230, 240));
    painter.fillRect(image.rect(), gradient);
    // Window-like blocks and text-like rows, so blur regions have detail to average.
    for (int i = 0; i < 40; ++i) {
        painter.fillRect(QRect(60 + (i % 8) * 470, 80 + (i / 8) * 410, 420, 360),
                         QColor::fromHsv((i * 37) % 360, 60, 250));
        for (int row = 0; row < 12; ++row) {
            painter.fillRect(QRect(80 + (i % 8) * 470, 100 + (i / 8) * 410 + row * 28,
                                   120 + (row * 53) % 260, 10),
                             QColor(40, 40, 40));
        }
    }
    return image;
}

QList<QPointF> scribble(QPointF origin, int points)
{
    QList<QPointF> out;
    for (int i = 0; i < points; ++i)
        out.append(origin + QPointF(i * 3.0, 40 * std::sin(i / 9.0)));
    return out;
}

// 50 marks of every kind, including two blur regions and a spotlight.
QList<Annotation> fiftyAnnotations()
{
    const QColor red(255, 59, 48), orange(253, 87, 29), blue(10, 132, 255);
    QList<Annotation> all;
    for (int i = 0; i < 8; ++i) {
        all.append(Annotation::make(S::Stroke{scribble({100.0 + i * 420, 300}, 200), red, 4}));
        all.append(
            Annotation::make(S::Arrow{{200.0 + i * 400, 1900}, {400.0 + i * 400, 1500}, blue, 6}));
        all.append(Annotation::make(S::Rect{{150.0 + i * 450, 600, 300, 180}, orange, 5}));
    }
    for (int i = 0; i < 4; ++i) {
        all.append(Annotation::make(
            S::Highlighter{scribble({300.0 + i * 800, 1100}, 150), QColor(255, 214, 10), 24}));
        all.append(Annotation::make(S::Text{
            QStringLiteral("Step %1: open the settings panel and check the values").arg(i + 1),
            {200.0 + i * 900, 900},
            Qt::black,
            28,
            500}));
        all.append(Annotation::make(S::NumberedStep{i + 1, {120.0 + i * 900, 880}, 18, orange}));
        all.append(Annotation::make(S::Ellipse{{1000.0 + i * 600, 1300, 260, 140}, blue, 4}));
    }
    all.append(Annotation::make(S::Callout{{2600, 200, 520, 180},
                                           {2400, 600},
                                           QStringLiteral("Click here to continue"),
                                           orange,
                                           30,
                                           true}));
    all.append(Annotation::make(S::Callout{
        {2900, 1500, 480, 160}, {2700, 1300}, QStringLiteral("Not this one"), red, 26, false}));
    all.append(Annotation::make(S::Line{{0, 2000}, {3840, 2000}, Qt::darkGray, 3}));
    all.append(Annotation::make(S::FilledRect{{3300, 100, 400, 60}, Qt::black}, false, true));
    all.append(
        Annotation::make(S::FilledEllipse{{3400, 1800, 200, 200}, QColor(52, 199, 89, 160)}));
    all.append(Annotation::make(S::RedactStroke{scribble({1500, 1750}, 120), 18}));
    all.append(Annotation::make(S::BlurRect{{1200, 120, 900, 420}, 20}));
    all.append(Annotation::make(S::BlurRect{{3500, 1000, 500, 300}, 12}));
    all.append(Annotation::make(S::Spotlight{{1900, 1100}, 700}));
    all.append(Annotation::make(S::Arrow{{3700, 2100}, {3300, 1700}, red, 8}));
    return all;
}

class RenderFixture
{
public:
    RenderFixture() : document(screenshot())
    {
        const QList<Annotation> annotations = fiftyAnnotations();
        if (annotations.size() != 50)
            qFatal("the benchmark document must hold 50 annotations, not %d",
                   int(annotations.size()));
        document.setAnnotations(annotations);
    }
    AnnotationDocument document;
};

RenderFixture &fixture()
{
    static RenderFixture instance;
    return instance;
}

// Blur regions come from the cache after the first pass, as on repeated renders.
void BM_Render4KWith50Annotations(benchmark::State &state)
{
    const AnnotationDocument &document = fixture().document;
    AnnotationRenderer::render(document);
    for (auto _ : state) {
        QImage image = AnnotationRenderer::render(document);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Render4KWith50Annotations)->Unit(benchmark::kMillisecond);

// Every pass computes its blur regions afresh, as the first render of a capture does.
void BM_Render4KWith50AnnotationsColdBlur(benchmark::State &state)
{
    const AnnotationDocument &document = fixture().document;
    for (auto _ : state) {
        AnnotationRenderer::clearBlurCache();
        QImage image = AnnotationRenderer::render(document);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Render4KWith50AnnotationsColdBlur)->Unit(benchmark::kMillisecond);

// Nothing cached at all: the callout shadow is softened again too, as when a capture is
// first rendered.
void BM_Render4KWith50AnnotationsNothingCached(benchmark::State &state)
{
    const AnnotationDocument &document = fixture().document;
    for (auto _ : state) {
        AnnotationRenderer::clearBlurCache();
        AnnotationRenderer::clearShadowCache();
        QImage image = AnnotationRenderer::render(document);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Render4KWith50AnnotationsNothingCached)->Unit(benchmark::kMillisecond);

// The floor the renderer is measured against: the same marks painted straight with
// QPainter over a premultiplied copy of the base image, with every pixel layer (the
// two blur regions and the callout shadow) made once beforehand, so that only the
// painting is timed.
class BareComposite
{
public:
    explicit BareComposite(const AnnotationDocument &document) : document(document)
    {
        const QImage &base = document.baseImage();
        for (const Annotation &annotation : document.annotations()) {
            const auto &payload = annotation.shape.payload();
            if (const auto *blur = std::get_if<S::BlurRect>(&payload)) {
                QPoint at;
                QImage region =
                    AnnotationRenderer::pixelatedRegion(base, blur->rect, blur->radius, &at);
                layers.append({at, region});
            } else if (const auto *callout = std::get_if<S::Callout>(&payload);
                       callout && callout->filled) {
                const qreal sigma = std::max(0.4 * callout->fontSize, 4.0) / 2;
                const int margin = int(std::ceil(3 * sigma)) + 2;
                const QRect area =
                    callout->bubble.toAlignedRect().adjusted(-margin, -margin, margin, margin + 2);
                QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
                layer.fill(Qt::transparent);
                QPainter lp(&layer);
                lp.setRenderHint(QPainter::Antialiasing);
                lp.translate(-area.topLeft() + QPointF(0, 2));
                lp.fillPath(bubblePath(*callout), QColor::fromRgbF(0, 0, 0, 0.18f));
                lp.end();
                layers.append({area.topLeft(), ImageFilters::gaussianBlur(layer, sigma)});
            }
        }
    }

    QImage paint() const
    {
        QImage out = document.baseImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&out);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        qsizetype layer = 0;
        for (const Annotation &annotation : document.annotations()) {
            std::visit(
                [&](const auto &s) {
                    using T = std::decay_t<decltype(s)>;
                    if constexpr (std::is_same_v<T, S::BlurRect>) {
                        p.drawImage(layers[layer].first, layers[layer].second);
                        ++layer;
                    } else if constexpr (std::is_same_v<T, S::Callout>) {
                        if (s.filled) {
                            p.drawImage(layers[layer].first, layers[layer].second);
                            ++layer;
                            p.fillPath(bubblePath(s), s.color);
                        }
                        p.setPen(pen(s.color, 4.8));
                        p.drawLine(s.bubble.center(), s.tip);
                        p.setBrush(Qt::NoBrush);
                        p.drawPath(head(s.bubble.center(), s.tip, 19.2));
                        p.drawPath(bubblePath(s));
                        text(p, s.content, s.bubble.adjusted(13, 13, -13, -13), s.fontSize,
                             s.filled ? QColor(Qt::white) : s.color);
                    } else {
                        paintMark(p, s);
                    }
                },
                annotation.shape.payload());
        }
        return out;
    }

private:
    static QPen pen(const QColor &color, qreal width)
    {
        return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    static QPainterPath bubblePath(const S::Callout &s)
    {
        QPainterPath path;
        path.addRoundedRect(s.bubble, 16, 16);
        return path;
    }

    static QPainterPath head(QPointF start, QPointF tip, qreal length)
    {
        const double a = std::atan2(tip.y() - start.y(), tip.x() - start.x());
        const double spread = std::numbers::pi / 6;
        QPainterPath path;
        path.moveTo(tip.x() - length * std::cos(a - spread),
                    tip.y() - length * std::sin(a - spread));
        path.lineTo(tip);
        path.lineTo(tip.x() - length * std::cos(a + spread),
                    tip.y() - length * std::sin(a + spread));
        return path;
    }

    static void text(QPainter &p, const QString &content, const QRectF &box, qreal size,
                     const QColor &color)
    {
        QFont font;
        font.setPixelSize(int(size));
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::TextWordWrap, content);
    }

    static void polyline(QPainter &p, const QList<QPointF> &points, const QPen &pen)
    {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(points.constData(), int(points.size()));
    }

    void paintMark(QPainter &p, const S::Stroke &s) const
    {
        polyline(p, s.points, pen(s.color, s.width));
    }
    void paintMark(QPainter &p, const S::Highlighter &s) const
    {
        QColor color = s.color;
        color.setAlphaF(0.35f);
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        polyline(p, s.points, pen(color, s.width));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    void paintMark(QPainter &p, const S::RedactStroke &s) const
    {
        polyline(p, s.points, pen(QColor::fromRgbF(0, 0, 0, 0.88f), s.width));
    }
    void paintMark(QPainter &p, const S::Arrow &s) const
    {
        p.setPen(pen(s.color, s.width));
        p.drawLine(s.from, s.to);
        p.setBrush(Qt::NoBrush);
        p.drawPath(head(s.from, s.to, std::max<qreal>(4 * s.width, 16)));
    }
    void paintMark(QPainter &p, const S::Line &s) const
    {
        p.setPen(pen(s.color, s.width));
        p.drawLine(s.from, s.to);
    }
    void paintMark(QPainter &p, const S::Text &s) const
    {
        text(p, s.content, QRectF(s.origin, QSizeF(s.width, 4 * s.fontSize)), s.fontSize, s.color);
    }
    void paintMark(QPainter &p, const S::NumberedStep &s) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawEllipse(s.center, s.radius, s.radius);
        text(p, QString::number(s.number),
             QRectF(s.center - QPointF(s.radius, s.radius), QSizeF(2 * s.radius, 2 * s.radius)),
             1.2 * s.radius, Qt::white);
    }
    void paintMark(QPainter &p, const S::Spotlight &s) const
    {
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(QPointF(0, 0), document.baseImage().size()));
        dim.addEllipse(s.center, s.radius, s.radius);
        p.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.55f));
    }
    void paintMark(QPainter &p, const S::Rect &s) const
    {
        p.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(s.rect);
    }
    void paintMark(QPainter &p, const S::FilledRect &s) const { p.fillRect(s.rect, s.color); }
    void paintMark(QPainter &p, const S::Ellipse &s) const
    {
        p.setPen(QPen(s.color, s.width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(s.rect);
    }
    void paintMark(QPainter &p, const S::FilledEllipse &s) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(s.color);
        p.drawEllipse(s.rect);
    }
    void paintMark(QPainter &, const S::Crop &) const {}

    const AnnotationDocument &document;
    QList<std::pair<QPoint, QImage>> layers;
};

// Wall and process CPU milliseconds of `work`; the CPU figure is steadier on a busy
// machine and counts Qt's helper threads too.
std::pair<double, double> millisecondsOf(const std::function<void()> &work)
{
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {wall, cpuNow() - cpuStart};
}

// The renderer with its blur regions computed afresh against the bare composite, the
// two taking turns in every iteration so that both see the same machine load. The
// iteration time is the renderer's wall time; "ratio" is the renderer's total wall
// time over the composite's, "cpu_ratio" the same in process CPU time.
void BM_Render4KColdBlurAgainstBareComposite(benchmark::State &state)
{
    const AnnotationDocument &document = fixture().document;
    const BareComposite composite(document);
    AnnotationRenderer::render(document);
    std::pair<double, double> renderer{0, 0};
    std::pair<double, double> reference{0, 0};
    for (auto _ : state) {
        const auto composited = millisecondsOf([&] {
            QImage image = composite.paint();
            benchmark::DoNotOptimize(image.constBits());
        });
        const auto rendered = millisecondsOf([&] {
            AnnotationRenderer::clearBlurCache();
            QImage image = AnnotationRenderer::render(document);
            benchmark::DoNotOptimize(image.constBits());
        });
        reference.first += composited.first;
        reference.second += composited.second;
        renderer.first += rendered.first;
        renderer.second += rendered.second;
        state.SetIterationTime(rendered.first / 1000);
    }
    const double n = double(state.iterations());
    state.counters["renderer_ms"] = renderer.first / n;
    state.counters["composite_ms"] = reference.first / n;
    state.counters["ratio"] = renderer.first / reference.first;
    state.counters["cpu_ratio"] = renderer.second / reference.second;
}
BENCHMARK(BM_Render4KColdBlurAgainstBareComposite)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
