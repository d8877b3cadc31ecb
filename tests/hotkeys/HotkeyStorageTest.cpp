#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

namespace Mod = VirtualModifier;

class HotkeyStorageTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.plist")); }
    HotkeyCombo combo(HotkeyAction action) const
    {
        return CaptureHotkeyManager::combo(m_defaults, action);
    }
    void set(HotkeyAction action, const HotkeyCombo &combo)
    {
        CaptureHotkeyManager::setCombo(m_defaults, m_notifications, combo, action);
    }
    QList<HotkeyAction> clashes(const HotkeyCombo &combo,
                                std::optional<HotkeyAction> excluding = {}) const
    {
        return CaptureHotkeyManager::clashingActions(m_defaults, combo, excluding);
    }

    QTemporaryDir m_dir;
    UserDefaults m_defaults{path()};
    NotificationCenter m_notifications;
};

const QString addScreenshotKey = QStringLiteral("hotkey_add_screenshot");

} // namespace

TEST_F(HotkeyStorageTest, StoredCombinationsOverrideDefaultsAndAreReadBackByOtherTools)
{
    int changes = 0;
    QObject context;
    m_notifications.observe(HotkeyNotifications::hotkeyBindingsChanged, &context,
                            [&](const QVariantMap &) { ++changes; });

    EXPECT_EQ(combo(HotkeyAction::CaptureRegion), (HotkeyCombo{26, 0x120000}));
    set(HotkeyAction::CaptureRegion, {1, Mod::option});
    set(HotkeyAction::CaptureFullScreen, HotkeyCombo::unbound());
    EXPECT_EQ(changes, 2);

    EXPECT_EQ(combo(HotkeyAction::CaptureRegion), (HotkeyCombo{1, 524288}));
    // A cleared action stays cleared: the stored unbound value beats the default.
    EXPECT_EQ(combo(HotkeyAction::CaptureFullScreen), HotkeyCombo::unbound());
    EXPECT_EQ(UserDefaults(path()).object(QStringLiteral("hotkey_capture_full_screen")).typeId(),
              QMetaType::QByteArray);

    // The settings file holds each combination as JSON data under "hotkey_<raw value>".
    const ToolRun python = runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, plistlib, sys\n"
                        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                        "for k in ('hotkey_capture_region', 'hotkey_capture_full_screen'):\n"
                        "    v = json.loads(d[k])\n"
                        "    print(k, sorted(v.items()))\n"),
         path()});
    ASSERT_EQ(python.exitCode, 0) << python.errors.toStdString();
    EXPECT_EQ(python.output, "hotkey_capture_region [('keyCode', 1), ('modifiers', 524288)]\n"
                             "hotkey_capture_full_screen [('keyCode', 65535), ('modifiers', 0)]\n");
}

TEST_F(HotkeyStorageTest, UndecodableEntriesFallBackToTheDefaultAndStay)
{
    const QString key = QStringLiteral("hotkey_capture_region");
    struct Case
    {
        const char *name;
        QVariant stored;
    };
    const Case cases[] = {
        {"not JSON", QByteArray("{keyCode: 1")},
        {"missing modifiers", QByteArray(R"({"keyCode":1})")},
        {"missing key code", QByteArray(R"({"modifiers":0})")},
        {"key code out of range", QByteArray(R"({"keyCode":65536,"modifiers":0})")},
        {"negative modifiers", QByteArray(R"({"keyCode":1,"modifiers":-1})")},
        {"fraction", QByteArray(R"({"keyCode":1.5,"modifiers":0})")},
        {"text member", QByteArray(R"({"keyCode":"1","modifiers":0})")},
        {"array", QByteArray(R"([1,0])")},
        {"a number instead of data", qlonglong(7)},
        {"oversized",
         QByteArray(R"({"keyCode":1,"modifiers":0,"pad":")") + QByteArray(2000, 'x') + "\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_defaults.set(key, c.stored);
        EXPECT_EQ(combo(HotkeyAction::CaptureRegion), (HotkeyCombo{26, 0x120000}));
        EXPECT_TRUE(m_defaults.contains(key));
    }

    // Either member order decodes, and members beyond the two are ignored.
    m_defaults.set(key, QByteArray(R"({"modifiers":1048576,"keyCode":0,"note":true})"));
    EXPECT_EQ(combo(HotkeyAction::CaptureRegion), (HotkeyCombo{0, Mod::command}));
}

TEST_F(HotkeyStorageTest, ClashesAreOtherActionsWithExactlyTheSameCombination)
{
    const HotkeyCombo shared{26, 0x120000};
    set(HotkeyAction::RecordScreen, shared);
    EXPECT_EQ(clashes(shared, HotkeyAction::CaptureRegion),
              QList<HotkeyAction>{HotkeyAction::RecordScreen});
    EXPECT_EQ(clashes(shared),
              (QList<HotkeyAction>{HotkeyAction::CaptureRegion, HotkeyAction::RecordScreen}));
    // Other modifier bits make another combination.
    EXPECT_TRUE(clashes({26, 0x120000 | Mod::option}).isEmpty());
    EXPECT_TRUE(clashes({26, Mod::command}).isEmpty());

    // Several actions are unbound by default; unbound never clashes.
    EXPECT_TRUE(clashes(HotkeyCombo::unbound()).isEmpty());
    EXPECT_TRUE(clashes(HotkeyCombo::unbound(), HotkeyAction::SelfTimer).isEmpty());
}

TEST_F(HotkeyStorageTest, MigrationRestoresAnOldUnboundAddScreenshotOnce)
{
    struct Case
    {
        const char *name;
        std::optional<QVariant> stored;
        HotkeyCombo expected;
    };
    const QByteArray unboundJson = HotkeyCombo::unbound().toJson();
    const Case cases[] = {
        {"stored unbound by an earlier version", unboundJson, {1, Mod::option}},
        {"bound elsewhere by the user", HotkeyCombo{2, Mod::command}.toJson(), {2, Mod::command}},
        {"nothing stored", std::nullopt, {1, Mod::option}},
        {"undecodable", QByteArray("garbage"), {1, Mod::option}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_defaults.remove(CaptureHotkeyManager::migrationFlagKey);
        m_defaults.remove(addScreenshotKey);
        if (c.stored)
            m_defaults.set(addScreenshotKey, *c.stored);

        CaptureHotkeyManager::migrateAddScreenshotDefaultIfNeeded(m_defaults);
        EXPECT_TRUE(m_defaults.boolValue(CaptureHotkeyManager::migrationFlagKey));
        EXPECT_EQ(combo(HotkeyAction::AddScreenshot), c.expected);
        // Only the unbound value is removed; anything else stays as it was.
        if (c.stored && *c.stored != unboundJson) {
            EXPECT_EQ(m_defaults.object(addScreenshotKey), *c.stored);
        }
    }

    // Once done, a later unbound value is left alone.
    m_defaults.set(addScreenshotKey, unboundJson);
    CaptureHotkeyManager::migrateAddScreenshotDefaultIfNeeded(m_defaults);
    EXPECT_EQ(combo(HotkeyAction::AddScreenshot), HotkeyCombo::unbound());
}

TEST_F(HotkeyStorageTest, MigrationNeverUndoesAClearingMadeInSettings)
{
    // The user clears the shortcut before the migration ever ran on this account.
    ASSERT_FALSE(m_defaults.contains(CaptureHotkeyManager::migrationFlagKey));
    set(HotkeyAction::AddScreenshot, HotkeyCombo::unbound());

    CaptureHotkeyManager::migrateAddScreenshotDefaultIfNeeded(m_defaults);
    EXPECT_EQ(combo(HotkeyAction::AddScreenshot), HotkeyCombo::unbound());
    EXPECT_TRUE(m_defaults.contains(addScreenshotKey));
}
