// Flattening a 4K capture with 50 annotations, as saving, copying and the capture
// history's derived images do.

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"

#include "OffscreenBenchMain.h"

#include <benchmark/benchmark.h>
#include <cmath>

#include <QGuiApplication>
#include <QPainter>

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

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
