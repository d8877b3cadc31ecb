// What the composer tells when a repack keeps the last good SOP file: once per failure,
// also after the composer closed, and not again behind a Save that told it already.

#include "api/OdooAPIClient.h"
#include "composer/ComposerSession.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/RecordingComposerDialogs.h"
#include "support/SettingsHome.h"
#include "support/TestFiles.h"
#include "tours/TourLocalStore.h"
#include "tours/TourLocalStoreError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QThreadPool>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A SOP of one screenshot with its library file, packed once, and its session.
class ComposerPackFailureTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8());
        // Every repack announces the library change when it has run, packed or not.
        center.observe(SettingsStore::toursChangedNotification, &observer,
                       [this](const QVariantMap &) { ++repacked; });
        QDir().mkpath(home.path() + s("/SOPs"));
        auto store = awaitTask(TourLocalStore::createBlank(clock));
        awaitTask(store->updateMetadata([](TourLocalMetadata &m) {
            m.name = s("Invoicing");
            TourShot shot;
            shot.id = s("A");
            m.shots.append(shot);
            TourLocalStep step;
            step.shotId = s("A");
            m.steps.append(step);
        }));
        awaitTask(store->saveOriginal(screenshot, s("A")));
        awaitTask(store->exportAsOrvTour(file()));
        good = readFile(file());
        ComposerSession::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.clock = clock;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.dialogs = &dialogs;
        session = std::make_unique<ComposerSession>(store, QUrl::fromLocalFile(file()),
                                                    ComposerSession::SavedCallback(), deps);
        awaitTask(session->load());
        TourLocalStore::setMaxPackedBytes(screenshot.size() - 1);
    }

    void TearDown() override
    {
        TourLocalStore::setMaxPackedBytes(0);
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
        qunsetenv("ORVELO_TOURS_ROOT");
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
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    RecordingComposerDialogs dialogs;
    QObject observer;
    int repacked = 0;
    std::unique_ptr<ComposerSession> session;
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
