#include "composer/ComposerSaveControls.h"

#include "api/OdooAPIClient.h"
#include "composer/ComposerSession.h"
#include "composer/ComposerStatusBadge.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/RecordingComposerDialogs.h"
#include "support/SettingsHome.h"
#include "tours/TourLocalStore.h"
#include "ui/OV.h"
#include "ui/OVButton.h"

#include <gtest/gtest.h>
#include <ostream>

#include <QTemporaryDir>
#include <QTest>

namespace {

// What the controls show, as a person reads them.
struct Shown
{
    QString save;
    QString saveHint;
    bool saveEnabled = false;
    bool saveBusy = false;
    bool syncEnabled = false;
    QStringList badges;
    QString syncBadgeColor;

    bool operator==(const Shown &) const = default;
};

void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << "{save \"" << shown.save.toStdString() << "\" hint \"" << shown.saveHint.toStdString()
         << "\"" << (shown.saveEnabled ? " enabled" : " disabled")
         << (shown.saveBusy ? " busy" : "") << ", sync "
         << (shown.syncEnabled ? "enabled" : "disabled") << ", badges ["
         << shown.badges.join(QStringLiteral(", ")).toStdString() << "] "
         << shown.syncBadgeColor.toStdString() << "}";
}

QString colorName(OVDynamicColor color)
{
    if (color == OV::amber)
        return QStringLiteral("amber");
    if (color == OV::green)
        return QStringLiteral("green");
    return QStringLiteral("other");
}

Shown shown(const ComposerSaveControls &controls)
{
    Shown now;
    now.save = controls.saveButton()->text();
    now.saveHint = controls.saveButton()->trailingHint();
    now.saveEnabled = controls.saveButton()->isEnabled();
    now.saveBusy = controls.saveButton()->isBusy();
    now.syncEnabled = controls.syncButton()->isEnabled();
    for (const ComposerStatusBadge *badge : {controls.unsavedBadge(), controls.syncBadge()}) {
        if (badge->isVisibleTo(controls.statusBadges()))
            now.badges.append(badge->text());
    }
    now.syncBadgeColor = colorName(controls.syncBadge()->color());
    return now;
}

const QString unsaved = QStringLiteral("Unsaved changes");
const QString notSynced = QStringLiteral("Not synced");
const QString synced = QStringLiteral("Synced");
const QString ctrlS = QStringLiteral("Ctrl+S");

// Idle controls of an SOP with a title.
Shown idle(QStringList badges, const char *syncColor)
{
    return {QStringLiteral("Save"),        ctrlS, true, false, true, std::move(badges),
            QString::fromLatin1(syncColor)};
}

// While Save runs: the label turns into progress and nothing can start another save.
Shown saving(QStringList badges, const char *syncColor)
{
    return {QStringLiteral("Saving\u2026"), QString(), false, true, false, std::move(badges),
            QString::fromLatin1(syncColor)};
}

class ComposerSaveControlsTest : public ::testing::Test, protected SettingsHome
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(toursRoot.isValid());
        qputenv("ORVELO_TOURS_ROOT", toursRoot.path().toUtf8());
        store = awaitTask(TourLocalStore::createBlank(clock));
    }

    void TearDown() override
    {
        controls.reset();
        if (session) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !session->isSaving(); }));
        }
        session.reset();
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    void signIn(bool withKey = true, const QString &userName = QStringLiteral("Ada Lovelace"))
    {
        // Nothing listens there: the catalogue fetch of the load fails at once.
        defaults.set(SettingsKeys::odooUrl, QStringLiteral("http://127.0.0.1:9"));
        if (withKey)
            settings.setApiKey(QStringLiteral("key-1"));
        settings.setConnectedUserName(userName);
    }

    // The session over the store, loaded, and the controls over it.
    void open()
    {
        ComposerSession::Dependencies deps;
        deps.settings = &settings;
        deps.notifications = &center;
        deps.clock = clock;
        deps.makeAPIClient = [this] { return std::make_unique<OdooAPIClient>(settings, center); };
        deps.dialogs = &dialogs;
        session = std::make_unique<ComposerSession>(store, std::nullopt, nullptr, deps);
        awaitTask(session->load());
        controls = std::make_unique<ComposerSaveControls>(*session, [this] { ++dismissals; });
        controls->show();
    }

    void rename(const QString &name)
    {
        session->edit([name](TourLocalMetadata &record) { record.name = name; });
    }

    // Waits for the running save and lets its confirmation run out.
    bool saveFinishes()
    {
        if (!QTest::qWaitFor([this] { return !session->isSaving(); }))
            return false;
        clock->advance(ComposerSession::confirmationTime);
        return true;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QTemporaryDir toursRoot;
    RecordingComposerDialogs dialogs;
    std::shared_ptr<TourLocalStore> store;
    std::unique_ptr<ComposerSession> session;
    std::unique_ptr<ComposerSaveControls> controls;
    int dismissals = 0;
};

struct Moment
{
    const char *name;
    std::function<void(ComposerSaveControlsTest &)> act;
    Shown expected;
};

struct Scenario
{
    const char *name;
    // Downloaded from the server: a server id and nothing left to upload.
    bool published;
    QList<Moment> moments;
};

void PrintTo(const Scenario &scenario, std::ostream *out)
{
    *out << scenario.name;
}

class ComposerSaveControlsMomentsTest : public ComposerSaveControlsTest,
                                        public ::testing::WithParamInterface<Scenario>
{
};

void loaded(ComposerSaveControlsTest &) {}

void edit(ComposerSaveControlsTest &test)
{
    test.rename(QStringLiteral("Onboarding"));
}

void clickSave(ComposerSaveControlsTest &test)
{
    QTest::mouseClick(test.controls->saveButton(), Qt::LeftButton);
}

void finish(ComposerSaveControlsTest &test)
{
    ASSERT_TRUE(test.saveFinishes());
}

} // namespace

TEST_P(ComposerSaveControlsMomentsTest, ButtonsAndBadgesFollowTheSession)
{
    const Scenario &scenario = GetParam();
    if (scenario.published) {
        awaitTask(store->updateMetadata([](TourLocalMetadata &record) {
            record.odooTourId = 7;
            record.needsSync = false;
        }));
    }
    signIn();
    open();
    ASSERT_FALSE(session->metadata().name.isEmpty());
    for (const Moment &moment : scenario.moments) {
        SCOPED_TRACE(moment.name);
        moment.act(*this);
        EXPECT_EQ(shown(*controls), moment.expected);
    }
    EXPECT_FALSE(session->hasUnsavedChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ComposerSaveControlsMomentsTest,
    ::testing::Values(
        Scenario{"NeverPublished",
                 false,
                 {
                     {"just loaded", loaded, idle({notSynced}, "amber")},
                     {"after an edit", edit, idle({unsaved, notSynced}, "amber")},
                     {"Save running", clickSave, saving({unsaved, notSynced}, "amber")},
                     {"after Save", finish, idle({notSynced}, "amber")},
                 }},
        Scenario{"DownloadedFromTheServer",
                 true,
                 {
                     {"just loaded", loaded, idle({synced}, "green")},
                     {"after an edit", edit, idle({unsaved, notSynced}, "amber")},
                     {"Save running", clickSave, saving({unsaved, notSynced}, "amber")},
                     {"after Save", finish, idle({notSynced}, "amber")},
                 }}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

namespace {

struct Connection
{
    const char *name;
    bool server;
    bool key;
    QString userName;
    bool syncShown;
};

void PrintTo(const Connection &row, std::ostream *out)
{
    *out << row.name;
}

class ComposerSaveControlsConnectionTest : public ComposerSaveControlsTest,
                                           public ::testing::WithParamInterface<Connection>
{
};

} // namespace

// Sync needs a configured server and a connected user; without it the place is empty
// and the other buttons stand side by side in their order.
TEST_P(ComposerSaveControlsConnectionTest, SyncIsOfferedOnlyToAConnectedUser)
{
    const Connection &row = GetParam();
    if (row.server)
        signIn(row.key, row.userName);
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controls.get()));

    QList<OVButton *> expected{controls->saveButton(), controls->discardButton(),
                               controls->exportButton()};
    if (row.syncShown)
        expected.insert(1, controls->syncButton());
    EXPECT_EQ(controls->syncButton()->isVisible(), row.syncShown);

    QList<OVButton *> visible;
    for (OVButton *button : controls->actionButtons()->findChildren<OVButton *>()) {
        if (button->isVisible())
            visible.append(button);
    }
    std::sort(visible.begin(), visible.end(),
              [](const OVButton *a, const OVButton *b) { return a->x() < b->x(); });
    ASSERT_EQ(visible, expected);
    for (qsizetype i = 1; i < visible.size(); ++i)
        EXPECT_EQ(visible[i]->x() - visible[i - 1]->geometry().right() - 1, 8) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Connections, ComposerSaveControlsConnectionTest,
    ::testing::Values(Connection{"NoServer", false, false, QString(), false},
                      Connection{"NoUserName", true, true, QString(), false},
                      Connection{"NoApiKey", true, false, QStringLiteral("Ada"), false},
                      Connection{"Connected", true, true, QStringLiteral("Ada"), true}),
    [](const ::testing::TestParamInfo<Connection> &info) { return std::string(info.param.name); });

// Without a title there is nothing to save or upload, and Ctrl+S (save()) does
// nothing; closing and exporting still work. Once titled, save() saves.
TEST_F(ComposerSaveControlsTest, AnSopWithoutTitleCannotBeSavedOrSynced)
{
    signIn();
    open();
    rename(QString());

    EXPECT_FALSE(controls->saveButton()->isEnabled());
    EXPECT_FALSE(controls->syncButton()->isEnabled());
    EXPECT_TRUE(controls->discardButton()->isEnabled());
    EXPECT_TRUE(controls->exportButton()->isEnabled());

    controls->save();
    QTest::mouseClick(controls->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(session->isSaving());
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_EQ(shown(*controls).badges, (QStringList{unsaved, notSynced}));

    rename(QStringLiteral("Onboarding"));
    EXPECT_TRUE(controls->saveButton()->isEnabled());
    controls->save();
    EXPECT_TRUE(session->isSaving());
    // Ctrl+S again while the first save runs starts no second one.
    EXPECT_FALSE(controls->saveButton()->isEnabled());
    ASSERT_TRUE(saveFinishes());
    EXPECT_FALSE(session->hasUnsavedChanges());
}

// Sync to Orvelo publishes through the session; meanwhile neither Save nor Sync can
// start anything. The server here answers nothing, so the SOP stays unsynced.
TEST_F(ComposerSaveControlsTest, SyncPublishesAndHoldsBothButtonsMeanwhile)
{
    signIn();
    open();
    QTest::mouseClick(controls->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(session->isSaving());
    EXPECT_EQ(shown(*controls), saving({notSynced}, "amber"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->isSaving(); }, 20000));
    EXPECT_EQ(shown(*controls), idle({notSynced}, "amber"));
    EXPECT_EQ(dialogs.titles, QStringList{ComposerSession::saveFailedTitle});
}

// Discard closes the composer at once, also in the middle of a save, which still
// completes; Export asks where to write the shareable file.
TEST_F(ComposerSaveControlsTest, DiscardClosesAtOnceAndExportAsksWhere)
{
    open();
    rename(QStringLiteral("Onboarding"));

    QTest::mouseClick(controls->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.savePanels.size() == 1; }));
    EXPECT_EQ(dialogs.savePanels.first().suggestedName, QStringLiteral("Onboarding"));

    QTest::mouseClick(controls->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(session->isSaving());
    QTest::mouseClick(controls->discardButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(session->isSaving());

    // The page goes; the session finishes the save on its own.
    controls.reset();
    ASSERT_TRUE(saveFinishes());
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_TRUE(dialogs.titles.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}
