#include "capture/CaptureEditors.h"

#include "annotation/AnnotationDocument.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "foundation/NotificationCenter.h"
#include "history/CaptureHistory.h"
#include "platform/PermissionProbe.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/CaptureEditorsHome.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/FakeSecretStore.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {

using S = AnnotationShape;

class CaptureEditorsTest : public ::testing::Test,
                           protected SettingsHome,
                           protected CaptureEditorsHome
{
protected:
    CaptureEditorsTest() : CaptureEditorsHome(static_cast<SettingsHome &>(*this)) {}
    void TearDown() override { closeEditors(); }

    CaptureResult capture(QColor color = Qt::darkGreen)
    {
        QImage image(120, 80, QImage::Format_ARGB32);
        image.fill(color);
        return CaptureResult{QUuid::createUuid(), image,
                             CaptureSource::custom(QStringLiteral("Shot")),
                             QDateTime::currentDateTime(), std::nullopt};
    }
    // Fake time passes in steps; then every queued history write finishes.
    void settle(std::chrono::milliseconds duration = 900ms)
    {
        for (auto left = duration; left > 0ms; left -= 100ms) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        awaitTask(coordinator->waitForPendingSaves());
    }
    // The ids of the annotations stored in an entry's document.
    QList<QUuid> storedIds(const CaptureHistoryEntry &entry)
    {
        QList<QUuid> ids;
        for (const Annotation &a : AnnotationDocument::loadOrvCap(entry.filePath)->annotations())
            ids.append(a.id);
        return ids;
    }
    static QList<QUuid> idsOf(const AnnotationDocument &document)
    {
        QList<QUuid> ids;
        for (const Annotation &a : document.annotations())
            ids.append(a.id);
        return ids;
    }
};

} // namespace

TEST_F(CaptureEditorsTest, EditorWindowEditsUpdateTheOneEntryInOrder)
{
    const CaptureResult shot = capture();
    const std::optional<QString> noName;
    awaitTask(history.append(shot, false, nullptr, noName));
    ASSERT_EQ(history.entries().size(), 1);

    editors->openAnnotationEditor(shot);
    AnnotationEditorWindowController &window = editors->annotationEditorController();
    ASSERT_TRUE(window.view());
    EXPECT_EQ(window.window()->windowTitle(),
              QStringLiteral("Annotate — ") + history.entries().first().sourceDescription);
    const auto document = window.view()->document();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        document->add(Annotation::make(S::Rect{{10.0 * i, 10, 20, 20}, Qt::red, 2}));
        settle();
        ASSERT_EQ(history.entries().size(), 1);
        EXPECT_TRUE(history.entries().first().isAnnotated);
        EXPECT_EQ(storedIds(history.entries().first()), idsOf(*document));
    }

    // After a reload the entry keeps its file, and edits still go there.
    awaitTask(history.loadEntries());
    ASSERT_EQ(history.entries().size(), 1);
    document->add(Annotation::make(S::Line{{0, 0}, {50, 50}, Qt::blue, 3}));
    settle();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(storedIds(history.entries().first()).size(), 4);

    // Reopened, the editor shows what was stored.
    window.close();
    settle();
    editors->openAnnotationEditor(capture(), history.entries().first().id);
    EXPECT_EQ(idsOf(*window.view()->document()), idsOf(*document));
}

TEST_F(CaptureEditorsTest, ACaptureNotYetStoredIsAppendedOnceThenUpdated)
{
    const CaptureResult shot = capture();
    editors->openAnnotationEditor(shot);
    EXPECT_EQ(editors->annotationEditorController().window()->windowTitle(),
              QStringLiteral("Annotate — Shot"));
    const auto document = editors->annotationEditorController().view()->document();
    document->add(Annotation::make(S::Rect{{1, 1, 20, 20}, Qt::red, 2}));
    settle();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries().first().id, shot.id);
    document->add(Annotation::make(S::Rect{{30, 1, 20, 20}, Qt::red, 2}));
    settle();
    document->add(Annotation::make(S::Rect{{60, 1, 20, 20}, Qt::red, 2}));
    editors->annotationEditorController().view()->handleSave();
    settle();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(storedIds(history.entries().first()), idsOf(*document));
    ASSERT_TRUE(coordinator->lastCapture());
    EXPECT_NE(coordinator->lastCapture()->id, shot.id);
}

TEST_F(CaptureEditorsTest, TheInlineEditorAppendsOnceSavesAndDeletes)
{
    const CaptureResult shot = capture();
    editors->presentInlineEditor(shot, std::nullopt);
    ASSERT_TRUE(editors->inlineEditorDocument());
    const auto document = editors->inlineEditorDocument();
    document->add(Annotation::make(S::Rect{{1, 1, 20, 20}, Qt::red, 2}));
    settle();
    ASSERT_EQ(history.entries().size(), 1);
    const auto entryID = coordinator->inlineEditorEntryID();
    ASSERT_TRUE(entryID);
    EXPECT_EQ(history.entries().first().id, *entryID);

    document->add(Annotation::make(S::Rect{{30, 1, 20, 20}, Qt::red, 2}));
    QImage rendered(120, 80, QImage::Format_ARGB32);
    rendered.fill(Qt::yellow);
    editors->saveInlineEdit(shot, rendered, *document);
    settle();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(storedIds(history.entries().first()), idsOf(*document));
    ASSERT_TRUE(coordinator->lastCapture());
    EXPECT_EQ(coordinator->lastCapture()->image.pixelColor(0, 0), QColor(Qt::yellow));

    // A second capture inline: the first one's pending change lands in its own entry.
    document->add(Annotation::make(S::Rect{{60, 1, 20, 20}, Qt::red, 2}));
    editors->presentInlineEditor(capture(Qt::gray), std::nullopt);
    settle();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(storedIds(history.entries().first()).size(), 3);

    // Delete drops pending changes and the entry of the capture on screen.
    editors->openEntryInInlineEditor(history.entries().first());
    editors->inlineEditorDocument()->add(Annotation::make(S::Line{{0, 0}, {9, 9}, Qt::red, 2}));
    editors->deleteCurrentScreenshot();
    settle();
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_FALSE(editors->inlineEditorDocument());
    EXPECT_EQ(coordinator->inlineEditorEntryID(), std::nullopt);
}

TEST_F(CaptureEditorsTest, PinsNeedThePanelAndKeepOnePerCapture)
{
    const CaptureResult shot = capture();
    editors->pinToScreen(shot);
    EXPECT_EQ(editors->activePanelCount(), 0);
    std::vector<std::unique_ptr<QWidget>> panels;
    editors->setPinnedPanelFactory([&](const CaptureResult &) {
        panels.push_back(std::make_unique<QWidget>());
        return panels.back().get();
    });
    editors->pinToScreen(shot);
    editors->pinToScreen(shot);
    EXPECT_EQ(editors->activePanelCount(), 1);
    EXPECT_FALSE(panels.front()->isVisible());
    EXPECT_TRUE(panels.back()->isVisible());
}
