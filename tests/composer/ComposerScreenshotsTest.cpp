#include "annotation/Annotation.h"
#include "annotation/AnnotationDocument.h"
#include "capture/CaptureHotkeyManager.h"
#include "support/ComposerSopFixture.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

QByteArray jpegOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Screenshots reach a SOP through an import or a capture: the session's side of it.
class ComposerScreenshotsTest : public ComposerSopFixture
{
protected:
    // Imports `bytes` as the file `name` for the target; waits until the image is stored
    // and the shot's document is open again.
    void import(const QString &name, const QByteArray &bytes, SourceTarget target = SourceTarget::newShot())
    {
        dialogs.openPath = home.path() + u'/' + name;
        put(dialogs.openPath, bytes);
        session->runSource(ScreenshotSource::importFile, target);
    }
    bool documentShows(const QString &shotId, QColor colour) const
    {
        const std::shared_ptr<AnnotationDocument> document = session->document(shotId);
        return document && document->baseImage().pixelColor(1, 1) == colour;
    }
};

} // namespace

TEST_F(ComposerScreenshotsTest, AnImportedPngBecomesANewScreenshotWithItsFirstStep)
{
    open(twoScreenshots());
    const QByteArray png = pngOf({120, 90}, Qt::blue);
    import(u8s("screen.png"), png);
    ASSERT_EQ(session->metadata().shots.size(), 3);
    const TourShot added = session->metadata().shots.constLast();
    EXPECT_EQ(added.label, u8s("screen.png"));
    EXPECT_TRUE(added.hasOriginal);
    EXPECT_TRUE(added.isDirtyScreenshot);
    const TourLocalStep step = session->metadata().steps.constLast();
    EXPECT_EQ(step.shotId, added.id);
    EXPECT_EQ(step.markerX, 50);
    EXPECT_EQ(step.markerY, 50);
    EXPECT_EQ(session->selectedStepIndex(), session->metadata().steps.size() - 1);
    EXPECT_EQ(dialogs.openPanels.constLast().filter, u8s("Images (*.png *.jpg *.jpeg)"));

    // The original is the file itself, byte for byte.
    const QString original = tourFile(u8s("originals/%1.png").arg(added.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return documentShows(added.id, Qt::blue); }));
    const ToolRun cmp = runTool(u8s("cmp"), {dialogs.openPath, original});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output.toStdString();
    EXPECT_EQ(metadataOnDisk().value(u8s("shots")).toArray().size(), 3);
}

TEST_F(ComposerScreenshotsTest, ImportsThatAreNoUsableImageAddNothing)
{
    const QByteArray png = pngOf({40, 30}, Qt::red);
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool alert;
    } cases[] = {
        {"truncated.png", png.left(png.size() / 2), true},
        {"notes.png", QByteArray("just some text, not an image"), true},
        // A GIF decodes, but only PNG and JPEG are taken.
        {"anim.gif", QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="), true},
    };
    open(twoScreenshots());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.titles.clear();
        import(u8s(c.name), c.bytes);
        EXPECT_EQ(session->metadata().shots.size(), 2);
        ASSERT_EQ(dialogs.titles.size(), 1);
        EXPECT_EQ(dialogs.titles.constFirst(), u8s("Could not import image"));
    }
    // A cancelled panel: nothing, and nothing said.
    dialogs.titles.clear();
    dialogs.openPath.clear();
    session->runSource(ScreenshotSource::importFile, SourceTarget::newShot());
    EXPECT_EQ(session->metadata().shots.size(), 2);
    EXPECT_TRUE(dialogs.titles.isEmpty());
    EXPECT_FALSE(session->hasUnsavedChanges());
}

TEST_F(ComposerScreenshotsTest, AJpegIsStoredAsItsOwnBytes)
{
    open(twoScreenshots());
    const QByteArray jpeg = jpegOf({64, 48}, Qt::green);
    import(u8s("photo.jpg"), jpeg);
    const QString id = session->metadata().shots.constLast().id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(session->document(id)); }));
    EXPECT_EQ(readFile(tourFile(u8s("originals/%1.png").arg(id))), jpeg);
}

TEST_F(ComposerScreenshotsTest, AReplacementKeepsALabelAndSetsTheFlagsTheSettingAsks)
{
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hiding personal data" : "not hiding");
        settings.setSopHidePersonalData(hide);
        open(twoScreenshots());
        session->edit([](TourLocalMetadata &m) {
            m.shots[0].label = u8s("Invoices");
            m.shots[0].screenshotAttachmentId = 12;
            m.shots[0].autoHiddenCount = 3;
            m.shots[1].autoHiddenCount = 1;
        });
        import(u8s("a.png"), pngOf({50, 50}, Qt::white), SourceTarget::replace(u8s("A")));
        import(u8s("b.png"), pngOf({50, 50}, Qt::white), SourceTarget::replace(u8s("B")));
        const TourShot a = session->metadata().shots[0];
        const TourShot b = session->metadata().shots[1];
        EXPECT_EQ(session->metadata().shots.size(), 2);
        EXPECT_EQ(a.label, u8s("Invoices"));
        EXPECT_EQ(b.label, u8s("b.png"));
        EXPECT_TRUE(a.isDirtyScreenshot);
        EXPECT_FALSE(a.screenshotAttachmentId);
        EXPECT_EQ(a.personalDataCheckPending.value_or(false), hide);
        EXPECT_EQ(a.autoHiddenCount.has_value(), !hide);
        EXPECT_EQ(b.autoHiddenCount.has_value(), !hide);
        // No step was added: the shots keep theirs.
        EXPECT_EQ(stepShots(session->metadata()), u8s("ABA"));
        settle();
    }
}

TEST_F(ComposerScreenshotsTest, AReplacedImageStartsAfreshWithoutTheOldDrawing)
{
    open(twoScreenshots());
    session->select(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(session->document(u8s("A"))); }));
    session->document(u8s("A"))->add(Annotation::make(AnnotationShape::Rect{QRectF(5, 5, 20, 20), Qt::red, 3}));
    awaitTask(session->flushShot(u8s("A")));
    ASSERT_EQ(savedMarks("A"), 1);
    ASSERT_TRUE(session->metadata().shots[0].hasAnnotated);

    import(u8s("new.png"), pngOf({100, 80}, Qt::darkCyan), SourceTarget::replace(u8s("A")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return documentShows(u8s("A"), Qt::darkCyan); }));
    EXPECT_EQ(session->document(u8s("A"))->annotations().size(), 0);
    EXPECT_EQ(savedMarks("A"), -1);
    EXPECT_FALSE(QFileInfo::exists(tourFile(u8s("annotated/A.png"))));
    EXPECT_FALSE(session->metadata().shots[0].hasAnnotated);
}

TEST_F(ComposerScreenshotsTest, TheCaptureChoicesShowTheirHotkeysAsBoundNow)
{
    open(twoScreenshots());
    const HotkeyCombo window = CaptureHotkeyManager::combo(defaults, HotkeyAction::CaptureWindow);
    ASSERT_TRUE(window.isBound());
    EXPECT_EQ(session->sourceOptions(SourceTarget::newShot()).windowShortcut, CaptureHotkeyManager::displayString(window));
    CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(), HotkeyAction::CaptureWindow);
    EXPECT_EQ(session->sourceOptions(SourceTarget::newShot()).windowShortcut, u8s("\u2014"));
    const HotkeyCombo rebound{window.keyCode, window.modifiers ^ CaptureHotkeyManager::combo(defaults, HotkeyAction::CaptureRegion).modifiers};
    CaptureHotkeyManager::setCombo(defaults, center, rebound, HotkeyAction::CaptureWindow);
    EXPECT_EQ(session->sourceOptions(SourceTarget::newShot()).windowShortcut, CaptureHotkeyManager::displayString(rebound));
}
