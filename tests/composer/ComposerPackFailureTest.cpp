// What the composer tells when a repack keeps the last good SOP file: once per failure,
// also after the composer closed, and not again behind a Save that told it already.

#include "api/OdooAPIClient.h"
#include "composer/ComposerSession.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/ComposerSopFixture.h"
#include "support/FakeClock.h"
#include "support/OneScreenshotSop.h"
#include "support/RecordingComposerDialogs.h"
#include "support/SettingsHome.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"
#include "tours/TourLocalStore.h"
#include "tours/TourLocalStoreError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QThreadPool>

namespace {

// A SOP of one screenshot with its library file, packed once, and its session.
class ComposerPackFailureTest : public ComposerSopFixture
{
protected:
    void SetUp() override
    {
        ComposerSopFixture::SetUp();
        // Every repack announces the library change when it has run, packed or not.
        center.observe(SettingsStore::toursChangedNotification, &observer,
                       [this](const QVariantMap &) { ++repacked; });
        QDir().mkpath(home.path() + s("/SOPs"));
        auto store = oneScreenshotSop(screenshot, clock);
        awaitTask(store->exportAsOrvTour(file()));
        good = readFile(file());
        open(store, QUrl::fromLocalFile(file()));
        TourLocalStore::setMaxPackedBytes(screenshot.size() - 1);
    }

    void TearDown() override
    {
        TourLocalStore::setMaxPackedBytes(0);
        ComposerSopFixture::TearDown();
    }

    QString file() const { return home.path() + s("/SOPs/Invoicing.orvtour"); }
    QString tooLarge() const
    {
        return TourLocalStoreError::documentTooLarge(screenshot.size() - 1).userFacingMessage();
    }
    void rename(const QString &name)
    {
        session->edit([name](TourLocalMetadata &m) { m.name = name; });
    }
    // Lets the repack after the last edit fall due and waits until it has run.
    void repack()
    {
        const int before = repacked;
        clock->advance(ComposerSession::repackDelay);
        ASSERT_TRUE(QTest::qWaitFor([&] { return repacked > before; }, 10000));
    }
    std::string told() const
    {
        QStringList all;
        for (qsizetype i = 0; i < dialogs.titles.size(); ++i)
            all.append(dialogs.titles[i] + s(": ") + dialogs.messages.value(i));
        return all.join(u'\n').toStdString();
    }

    const QByteArray screenshot = pngOf({80, 60}, Qt::white);
    QObject observer;
    int repacked = 0;
    QByteArray good;
};

} // namespace

TEST_F(ComposerPackFailureTest, AFailingRepackIsToldOnceAlsoWhenTheComposerClosedBeforeIt)
{
    rename(s("First"));
    repack();
    rename(s("Second"));
    repack();
    EXPECT_EQ(told(), (ComposerSession::couldNotSaveTitle + s(": ") + tooLarge()).toStdString());

    // Closed right after an edit: its repack still fails, and is told, without the session.
    dialogs.titles.clear();
    dialogs.messages.clear();
    TourLocalStore::setMaxPackedBytes(0);
    rename(s("Fits"));
    repack();
    ASSERT_NE(readFile(file()), good);
    TourLocalStore::setMaxPackedBytes(screenshot.size() - 1);
    rename(s("Closed on"));
    session.reset();
    repack();
    EXPECT_EQ(told(), (ComposerSession::couldNotSaveTitle + s(": ") + tooLarge()).toStdString());
}

TEST_F(ComposerPackFailureTest, ASaveThatFailsTellsItAndTheRepackBehindItDoesNotAgain)
{
    rename(s("Edited"));
    awaitTask(session->saveLocally());
    repack();
    EXPECT_EQ(told(), (ComposerSession::saveFailedTitle + s(": ") + tooLarge()).toStdString());
    EXPECT_EQ(readFile(file()), good);
    EXPECT_TRUE(session->hasUnsavedChanges());
}
