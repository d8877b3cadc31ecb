#include "MainWindowFixture.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationEditorView.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEditors.h"
#include "capture/CaptureEngine.h"
#include "history/CaptureGalleryView.h"
#include "history/CaptureHistory.h"
#include "history/GalleryCard.h"
#include "history/ThumbnailTile.h"
#include "mainwindow/ContentHeader.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/RecordSectionView.h"
#include "mainwindow/ScreenshotSectionView.h"
#include "platform/PermissionProbe.h"
#include "support/AwaitTask.h"
#include "support/CaptureEditorsHome.h"
#include "support/FakeClock.h"
#include "support/FakeScreenCapture.h"
#include "support/TestArtifacts.h"
#include "ui/OV.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

namespace {


// The main window over a real capture history, coordinator and editors.
class ScreenshotSectionTest : public MainWindowFixture, protected CaptureEditorsHome
{
protected:
    ScreenshotSectionTest() : CaptureEditorsHome(static_cast<SettingsHome &>(*this)) {}
    void TearDown() override { closeEditors(); }

    CaptureSections sections()
    {
        CaptureSections parts;
        parts.coordinator = coordinator.get();
        parts.editors = editors.get();
        parts.galleryActions = editors->galleryActions({});
        parts.galleryActions.openFolder = [](const QString &) {};
        return parts;
    }

    CaptureHistoryEntry add(const QString &name, QColor color, bool annotated = false,
                            QDateTime when = QDateTime::currentDateTime())
    {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(color);
        // A stripe, so the thumbnail is more than one colour.
        for (int y = 150; y < 250; ++y)
            for (int x = 0; x < 640; ++x)
                image.setPixel(x, y, qRgb(255, 255, 255));
        const CaptureResult result{QUuid::createUuid(), image, CaptureSource::custom(name), when, std::nullopt};
        std::unique_ptr<AnnotationDocument> document;
        if (annotated) {
            document = std::make_unique<AnnotationDocument>(image);
            document->add(Annotation::make(AnnotationShape::Rect{QRectF(40, 40, 200, 120), Qt::red, 6}));
        }
        return awaitTask(history.append(result, annotated, document.get(), name));
    }
};

} // namespace

TEST_F(ScreenshotSectionTest, GalleryGivesWayToTheInlineEditorAndBack)
{
    const CaptureHistoryEntry first = add(QStringLiteral("first"), Qt::darkBlue);
    const CaptureHistoryEntry second = add(QStringLiteral("second"), Qt::darkRed);
    ScreenshotSectionView section(sections());
    section.resize(900, 700);
    section.show();
    EXPECT_FALSE(section.isEditorShown());
    EXPECT_TRUE(section.menu()->isVisible());
    EXPECT_TRUE(section.gallery()->isVisible());
    EXPECT_EQ(section.gallery()->cards().size(), 2);

    editors->openEntryInInlineEditor(first);
    EXPECT_TRUE(section.isEditorShown());
    EXPECT_FALSE(section.gallery()->isVisible());
    QPointer<QWidget> firstEditor = section.editor();
    ASSERT_TRUE(firstEditor);

    // Another screenshot gets an editor of its own.
    editors->openEntryInInlineEditor(second);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstEditor) << "the first editor and its state are gone";
    ASSERT_TRUE(section.editor());
    EXPECT_TRUE(section.isEditorShown());

    editors->dismissInlineEditor();
    EXPECT_FALSE(section.isEditorShown());
    EXPECT_TRUE(section.gallery()->isVisible());

    // Deleting from the editor also comes back to the gallery, one card fewer.
    editors->openEntryInInlineEditor(second);
    editors->deleteCurrentScreenshot();
    EXPECT_FALSE(section.isEditorShown());
    awaitTask(coordinator->waitForPendingSaves());
    EXPECT_EQ(section.gallery()->cards().size(), 1);
}

TEST_F(ScreenshotSectionTest, MainWindowPlugsTheSectionsIn)
{
    storeConnection();
    signIn();
    MainWindowEnvironment env = environment();
    env.captureSections = sections();
    QPointer<QWidget> recordMenu;
    env.captureSections.makeRecordMenu = [&](QWidget *parent) {
        recordMenu = new QLabel(QStringLiteral("record menu"), parent);
        return recordMenu.data();
    };
    env.inlineEditorOpen = ScreenshotSectionView::inlineEditorFlag(*editors);
    const CaptureHistoryEntry entry = add(QStringLiteral("shot"), Qt::darkGreen);

    MainWindowView view(env, MainSection::screenshot);
    view.resize(1000, 720);
    view.show();
    auto *section = qobject_cast<ScreenshotSectionView *>(view.content());
    ASSERT_TRUE(section);
    ASSERT_TRUE(view.contentHeader());
    editors->openEntryInInlineEditor(entry);
    EXPECT_FALSE(view.contentHeader()) << "the editor takes the whole area";
    editors->dismissInlineEditor();
    EXPECT_TRUE(view.contentHeader());

    // The record section shows the recording parts, never the editor.
    editors->openEntryInInlineEditor(entry);
    view.setSelectedSection(MainSection::record);
    auto *record = qobject_cast<RecordSectionView *>(view.content());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->menu(), recordMenu.data());
    EXPECT_FALSE(record->gallery()) << "the recordings gallery is screen recording's";
    EXPECT_TRUE(record->findChildren<AnnotationEditorView *>().isEmpty());
    EXPECT_TRUE(view.contentHeader());
    // Back in the screenshot section the open edit is still there.
    view.setSelectedSection(MainSection::screenshot);
    section = qobject_cast<ScreenshotSectionView *>(view.content());
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->isEditorShown());
    editors->dismissInlineEditor();
}

TEST_F(ScreenshotSectionTest, ScreenshotOfTheSectionShowsTheCards)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs the test session's display";
    storeConnection(QStringLiteral("https://odoo.example.com:8069"), QStringLiteral("Ada Lovelace"));
    signIn();
    settings.setAppearance(QStringLiteral("Light"));
    add(QStringLiteral("Invoice draft"), QColor(70, 120, 170), false, QDateTime::currentDateTime().addDays(-9));
    add(QStringLiteral("Screenshot-2025-03-07 14.05.09"), QColor(200, 140, 60));
    add(QStringLiteral("Dashboard"), QColor(90, 160, 110));
    add(QStringLiteral("Marked up"), QColor(150, 90, 160), true);
    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));

    MainWindowEnvironment env = environment();
    env.captureSections = sections();
    // Buttons that would start captures, so the menu is drawn enabled.
    env.captureSections.menuActions = {[] {}, [] {}, [] {}, [] {}};
    MainWindowController controller;
    controller.open(env, MainSection::screenshot);
    QWidget *window = controller.window();
    window->resize(1100, 760);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *section = window->findChild<ScreenshotSectionView *>();
    ASSERT_TRUE(section);
    const QList<GalleryCard *> cards = section->gallery()->cards();
    ASSERT_EQ(cards.size(), 4);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (GalleryCard *card : cards) {
                if (!card->tile()->hasImage())
                    return false;
            }
            return true;
        },
        5000));
    cards[1]->setHovered(true);
    QTest::qWait(200);

    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = artifactsFolder() + QStringLiteral("/main-window-screenshot-section.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();

    const qreal scale = shot.devicePixelRatio();
    const auto colour = [](const OVDynamicColor &token) { return token.resolved(Appearance::Light).rgb() & 0xffffff; };
    int checked = 0;
    for (GalleryCard *card : cards) {
        SCOPED_TRACE(card->entry().sourceDescription.toStdString());
        const QRect area(card->mapTo(window, QPoint()) * scale, card->size() * scale);
        // The last card may lie below the fold of the scrolled gallery.
        if (!shot.rect().contains(area) || !card->visibleRegion().boundingRect().contains(card->rect()))
            continue;
        ++checked;
        QSet<QRgb> colours;
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2)
                colours.insert(shot.pixel(x, y) & 0xffffff);
        EXPECT_GT(colours.size(), 20) << "thumbnail, text and tags";
        EXPECT_TRUE(colours.contains(colour(OV::navy))) << "the badge and the type tag";
        EXPECT_TRUE(colours.contains(colour(OV::surface))) << "the text area";
        // The thumbnail's own colour shows in the picture part of the card.
        const QPoint middle = card->tile()->mapTo(window, card->tile()->rect().center()) * scale;
        EXPECT_NE(shot.pixel(middle) & 0xffffff, colour(OV::surface3)) << "the thumbnail, not the placeholder";
    }
    EXPECT_GE(checked, 3) << "cards on screen";
    // The hovered card's border is sky blue.
    const QRect hovered(cards[1]->mapTo(window, QPoint()) * scale, cards[1]->size() * scale);
    bool sky = false;
    for (int x = hovered.left() + 12; x < hovered.right() - 12 && !sky; ++x)
        sky = (shot.pixel(x, hovered.bottom()) & 0xffffff) == colour(OV::sky) ||
              (shot.pixel(x, hovered.bottom() - 1) & 0xffffff) == colour(OV::sky);
    EXPECT_TRUE(sky);
}
