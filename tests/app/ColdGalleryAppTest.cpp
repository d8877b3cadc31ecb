// The screenshot section of the running application over a save folder whose derived
// images are gone (a cleared cache, a folder copied in).
#include "app/CaptureServices.h"
#include "app/RunningAppFixture.h"
#include "history/CaptureGalleryView.h"
#include "history/CaptureHistory.h"
#include "history/ColdDocuments.h"
#include "history/GalleryCard.h"
#include "history/ThumbnailTile.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"

#include <QFileInfo>

namespace {

class ColdGalleryAppTest : public RunningAppFixture
{
};

} // namespace

TEST_F(ColdGalleryAppTest,
       StartedOverAColdFolderTheGalleryShowsItsCardsAtOnceAndTheirThumbnailsAsTheyAreMade)
{
    signIn();
    defaults.set(SettingsKeys::connectedUserName, QStringLiteral("Ada Admin"));
    defaults.set(SettingsKeys::captureSaveLocation, home.path() + QStringLiteral("/Captures"));
    // Started over it: the start-up reload finds every derived image missing.
    writeColdDocuments(home.path() + QStringLiteral("/Captures/Screenshots"), 16, 8);
    launch();
    CaptureHistory &history = delegate->captureServices()->history();
    delegate->openMainWindow(MainSection::screenshot);
    ASSERT_TRUE(mainWindowShown());
    mainWindow()->resize(1100, 800);
    CaptureGalleryView *gallery = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            gallery = mainWindow()->findChild<CaptureGalleryView *>();
            return gallery && gallery->isVisible() && gallery->cards().size() == 16;
        },
        10000));
    int placeholders = 0;
    for (GalleryCard *card : gallery->cards())
        placeholders += card->tile()->hasImage() ? 0 : 1;
    EXPECT_GT(placeholders, 0) << "the cards come before their thumbnails";

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (GalleryCard *card : gallery->cards()) {
                if (!card->tile()->hasImage())
                    return false;
            }
            return true;
        },
        60000));
    ASSERT_EQ(history.entries().size(), 16);
    for (const CaptureHistoryEntry &entry : history.entries())
        EXPECT_TRUE(QFileInfo::exists(entry.fullImagePath)) << qPrintable(entry.sourceDescription);
}
