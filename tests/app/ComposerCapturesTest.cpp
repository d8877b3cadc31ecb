#include "annotation/AnnotationDocument.h"
#include "app/ComposerCaptures.h"
#include "support/ComposerSopFixture.h"

#include <QWidget>

namespace {

// The composer's captures over a fake capture: what the window does around it and
// what reaches the SOP.
class ComposerCapturesTest : public ComposerSopFixture
{
protected:
    // Runs a capture that answers `answer`; records whether the window was on screen
    // while it ran.
    void take(ScreenshotSource source, SourceTarget target, std::optional<QByteArray> answer)
    {
        ComposerCaptures::Dependencies deps;
        deps.clock = clock.get();
        deps.window = [this] { return &window; };
        deps.capture = [this, answer](ScreenshotSource asked) -> QCoro::Task<std::optional<QByteArray>> {
            sources.append(asked);
            windowShownDuringCapture = window.isVisible();
            return answerWith(answer);
        };
        ComposerCaptures captures(deps);
        std::shared_ptr<ComposerSession> shared(session.release());
        session.reset();
        QCoro::Task<> running = captures.take(shared, source, target);
        EXPECT_FALSE(window.isVisible()) << "the window steps aside at once";
        EXPECT_TRUE(sources.isEmpty()) << "the capture waits for the window to leave";
        clock->advance(ComposerCaptures::settleDelay);
        awaitTask(std::move(running));
        kept = shared;
    }
    static QCoro::Task<std::optional<QByteArray>> answerWith(std::optional<QByteArray> answer) { co_return answer; }

    void TearDown() override
    {
        kept.reset();
        ComposerSopFixture::TearDown();
    }

    QWidget window;
    QList<ScreenshotSource> sources;
    bool windowShownDuringCapture = true;
    std::shared_ptr<ComposerSession> kept;
};

} // namespace

TEST_F(ComposerCapturesTest, ACaptureThatGivesNothingAddsNothingAndBringsTheWindowBack)
{
    open(twoScreenshots());
    window.show();
    take(ScreenshotSource::area, SourceTarget::newShot(), std::nullopt);
    EXPECT_EQ(sources, QList<ScreenshotSource>{ScreenshotSource::area});
    EXPECT_FALSE(windowShownDuringCapture);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(kept->metadata().shots.size(), 2);
    EXPECT_FALSE(kept->hasUnsavedChanges());
}

TEST_F(ComposerCapturesTest, ACapturedImageBecomesANewScreenshotWithoutALabel)
{
    open(twoScreenshots());
    window.show();
    take(ScreenshotSource::fullScreen, SourceTarget::newShot(), pngOf({64, 40}, Qt::magenta));
    ASSERT_EQ(kept->metadata().shots.size(), 3);
    const TourShot added = kept->metadata().shots.constLast();
    EXPECT_TRUE(added.hasOriginal);
    EXPECT_TRUE(added.label.isEmpty()) << "a capture has no file name to give";
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(kept->document(added.id)); }));
    EXPECT_EQ(kept->document(added.id)->baseImage().size(), QSize(64, 40));
}
