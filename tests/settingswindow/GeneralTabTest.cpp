#include "SettingsFixture.h"
#include "platform/LoginItemManager.h"
#include "ui/OVButton.h"
#include "ui/OVCheckbox.h"
#include "ui/OVSegmented.h"
#include "ui/SetRow.h"
#include "ui/SetSelect.h"
#include "ui/TokenLabel.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

using namespace std::chrono_literals;
using Permission = PermissionProbe::Permission;

namespace {

class GeneralTabTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        settings.setLoginItemHooks(
            {&LoginItemManager::isEnabled, &LoginItemManager::enable, &LoginItemManager::disable});
    }

    template <typename T> T *child(const char *name)
    {
        return formChild<T>(m_panel, QString::fromUtf8(name));
    }

    SettingsPanel *open()
    {
        m_panel = showPanel(SettingsTab::general);
        return m_panel;
    }

    SettingsPanel *m_panel = nullptr;
};

TEST_F(GeneralTabTest, AFreshStoreShowsTheDefaults)
{
    open();
    EXPECT_FALSE(child<OVCheckbox>("launchAtLogin")->isChecked());
    EXPECT_TRUE(child<OVCheckbox>("menuBarIcon")->isChecked());
    EXPECT_EQ(child<OVSegmented>("appearance")->selection(), QVariant(QStringLiteral("System")));
    EXPECT_EQ(child<OVSegmented>("appearance")->width(), 230);
    EXPECT_EQ(child<TokenLabel>("saveLocationPath")->text(),
              QStringLiteral("~/Desktop/Orvelo Captures"));
    EXPECT_TRUE(child<OVCheckbox>("crashReports")->isChecked());
    EXPECT_FALSE(child<OVCheckbox>("drawingsEnabled")->isChecked());
    EXPECT_FALSE(child<SetRow>("drawingsStorageRow"));
    // Permission rows carry no colon, the other labels do.
    EXPECT_EQ(child<SetRow>("screenRecordingRow")->label()->text(),
              QStringLiteral("Screen Recording"));
    EXPECT_FALSE(
        child<SetRow>("screenRecordingRow")->hint()->text().contains(QStringLiteral("macOS")));
}

TEST_F(GeneralTabTest, TheOfflineStorageRowFollowsDrawingsAndStoresMegabytes)
{
    open();
    child<OVCheckbox>("drawingsEnabled")->click();
    auto *select = child<SetSelect>("drawingsStorage");
    ASSERT_TRUE(select) << "the row shows at once";
    QStringList labels;
    for (int i = 0; i < select->count(); ++i)
        labels.append(select->itemText(i));
    EXPECT_EQ(labels.join(u','), QStringLiteral("512 MB,1 GB,2 GB,5 GB,10 GB"));
    EXPECT_EQ(select->currentText(), QStringLiteral("2 GB"));

    const struct
    {
        const char *label;
        int stored;
    } picks[] = {{"10 GB", 10240}, {"512 MB", 512}, {"1 GB", 1024}};
    for (const auto &pick : picks) {
        select = child<SetSelect>("drawingsStorage");
        select->setCurrentIndex(select->findText(QString::fromUtf8(pick.label)));
        Q_EMIT select->activated(select->currentIndex());
        settle();
        EXPECT_EQ(settings.drawingsStorageCapMB(), pick.stored) << pick.label;
        const int stored = defaults.object(QStringLiteral("drawings_storage_cap_mb")).typeId();
        EXPECT_TRUE(stored == QMetaType::LongLong || stored == QMetaType::Int)
            << "stored as an integer";
    }

    child<OVCheckbox>("drawingsEnabled")->click();
    EXPECT_FALSE(child<SetRow>("drawingsStorageRow"));
    EXPECT_EQ(settings.drawingsStorageCapMB(), 1024) << "hiding the row keeps the limit";
}

TEST_F(GeneralTabTest, APermissionGrantedElsewhereShowsWithinOnePollAlsoAfterAnotherTab)
{
    SettingsPanel *panel = open();
    EXPECT_EQ(child<TokenLabel>("screenRecordingState")->text(), QStringLiteral("Not granted"));
    ASSERT_TRUE(child<OVButton>("screenRecordingGrant"));

    child<OVButton>("screenRecordingGrant")->click();
    settle();
    EXPECT_TRUE(probe.opened.contains(Permission::ScreenRecording))
        << "Grant Access asks through the checker";
    EXPECT_EQ(child<TokenLabel>("screenRecordingState")->text(), QStringLiteral("Not granted"))
        << "the row waits for the poll";

    probe.set(Permission::ScreenRecording, true);
    clock.advance(1999ms);
    settle();
    EXPECT_EQ(child<TokenLabel>("screenRecordingState")->text(), QStringLiteral("Not granted"));
    clock.advance(1ms);
    settle();
    EXPECT_EQ(child<TokenLabel>("screenRecordingState")->text(), QStringLiteral("Granted"));
    EXPECT_FALSE(child<OVButton>("screenRecordingGrant"));

    // The poll keeps running on another tab.
    panel->setTab(SettingsTab::recording);
    probe.set(Permission::Microphone, true);
    clock.advance(2s);
    settle();
    EXPECT_TRUE(panel->permissionStates().microphone);
    panel->setTab(SettingsTab::general);
    EXPECT_EQ(child<TokenLabel>("microphoneState")->text(), QStringLiteral("Granted"));
}

// A camera or microphone is usable when one is there: without it nothing can be
// granted, so the row says what is missing and offers no button; one plugged in shows
// within a poll.
TEST_F(GeneralTabTest, AMissingCameraOrMicrophoneIsNamedWithoutAGrantButton)
{
    const struct
    {
        const char *key;
        Permission permission;
        const char *missing;
    } rows[] = {{"camera", Permission::Camera, "No camera found"},
                {"microphone", Permission::Microphone, "No microphone found"}};
    open();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        const std::string state = std::string(row.key) + "State";
        const std::string grant = std::string(row.key) + "Grant";
        EXPECT_EQ(child<TokenLabel>(state.c_str())->text(), QString::fromUtf8(row.missing));
        EXPECT_FALSE(child<OVButton>(grant.c_str()));

        probe.set(row.permission, true);
        clock.advance(SettingsPanel::permissionPollInterval);
        settle();
        EXPECT_EQ(child<TokenLabel>(state.c_str())->text(), QStringLiteral("Granted"));
        EXPECT_FALSE(child<OVButton>(grant.c_str()));
    }
    EXPECT_TRUE(probe.opened.isEmpty());
}

TEST_F(GeneralTabTest, ChoosingTheSaveFolderStoresItAndAnnouncesItEvenWhenUnchanged)
{
    open();
    int announced = 0;
    QObject context;
    center.observe(SettingsStore::saveLocationChangedNotification, &context,
                   [&announced](const QVariantMap &) { ++announced; });

    const QString folder = home.path() + QStringLiteral("/Shots");
    QDir().mkpath(folder);
    chosenFolder = folder;
    child<OVButton>("changeSaveLocation")->click();
    settle();
    EXPECT_EQ(settings.captureSaveLocation(), folder);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(child<TokenLabel>("saveLocationPath")->text(), QStringLiteral("~/Shots"));

    child<OVButton>("changeSaveLocation")->click();
    settle();
    EXPECT_EQ(announced, 2) << "the same folder again still tells the galleries";

    chosenFolder.reset();
    child<OVButton>("changeSaveLocation")->click();
    settle();
    EXPECT_EQ(announced, 2) << "a cancelled dialog changes nothing";

    child<OVButton>("revealSaveLocation")->click();
    EXPECT_EQ(openedFolders, QStringList({folder}));
}

TEST_F(GeneralTabTest, LaunchAtLoginShowsTheAutostartEntryAlsoWhenChangedOutside)
{
    open();
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/autostart/com.orvelo.capture.desktop");
    child<OVCheckbox>("launchAtLogin")->click();
    settle();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(child<OVCheckbox>("launchAtLogin")->isChecked());

    child<OVCheckbox>("launchAtLogin")->click();
    settle();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(child<OVCheckbox>("launchAtLogin")->isChecked());

    // The desktop's own settings turn it on; the next poll shows it.
    LoginItemManager::enable();
    clock.advance(SettingsPanel::permissionPollInterval);
    settle();
    EXPECT_TRUE(child<OVCheckbox>("launchAtLogin")->isChecked());
    LoginItemManager::disable();
}

TEST_F(GeneralTabTest, TheFormFitsThePanelBesideTheSidebarAndStaysAtTheLeftOfAWideOne)
{
    SettingsPanel *panel = open();
    QWidget *viewport = panel->scrollArea()->viewport();
    const QRect form(panel->form()->mapTo(viewport, QPoint()), panel->form()->size());
    EXPECT_LE(form.right(), viewport->width()) << "nothing is cut off at the right";
    EXPECT_FALSE(child<TokenLabel>("saveLocationPath")->visibleRegion().isEmpty());

    panel->resize(1200, 400);
    settle();
    EXPECT_LE(panel->form()->width(), SettingsPanel::maxFormWidth);
    EXPECT_LT(panel->form()->mapTo(panel, QPoint()).x(), 40);

    QScrollBar *bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(100);
    probe.set(Permission::Accessibility, true);
    clock.advance(SettingsPanel::permissionPollInterval);
    settle();
    EXPECT_EQ(child<TokenLabel>("accessibilityState")->text(), QStringLiteral("Granted"));
    EXPECT_EQ(bar->value(), 100);
}

} // namespace
