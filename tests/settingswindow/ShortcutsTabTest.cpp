#include "SettingsFixture.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyNotifications.h"
#include "settingswindow/RecordingShortcutBadge.h"
#include "settingswindow/ShortcutBadgeRecorder.h"
#include "support/ToolRun.h"
#include "ui/CapText.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace {

namespace Mod = VirtualModifier;
constexpr quint64 shiftCommand = Mod::shift | Mod::command;

class ShortcutsTabTest : public SettingsFixture
{
protected:
    void SetUp() override { panel = showPanel(SettingsTab::shortcuts); }

    RecordingShortcutBadge *badge(HotkeyAction action)
    {
        return formChild<RecordingShortcutBadge>(panel,
                                                 QStringLiteral("shortcut-") + action.rawValue());
    }
    QString faceText(HotkeyAction action) { return badge(action)->badgeButton()->text(); }
    void click(QAbstractButton *button)
    {
        ASSERT_FALSE(button->isHidden()) << qPrintable(button->objectName());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The action's stored value as another program reads it: the property list with
    // Python's plistlib, the data in it as JSON.
    QString storedByPython(HotkeyAction action)
    {
        const ToolRun run =
            runTool(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral(
                         "import json, plistlib, sys\n"
                         "value = json.loads(plistlib.load(open(sys.argv[1], 'rb'))[sys.argv[2]])\n"
                         "print(value['keyCode'], value['modifiers'])\n"),
                     defaults.filePath(), CaptureHotkeyManager::defaultsKey(action)});
        EXPECT_EQ(run.exitCode, 0) << run.errors.constData();
        return QString::fromUtf8(run.output).trimmed();
    }

    SettingsPanel *panel = nullptr;
};

} // namespace

TEST_F(ShortcutsTabTest, RowsFollowTheHotkeyModelGroupByGroup)
{
    const QList<SetSection *> sections =
        panel->form()->findChildren<SetSection *>(Qt::FindDirectChildrenOnly);
    const QStringList titles = {QStringLiteral("General"), QStringLiteral("Screenshots"),
                                QStringLiteral("Recording & Tours"), QStringLiteral("SOP Editor")};
    const QList<int> rowCounts = {4, 6, 4, 1};
    ASSERT_EQ(sections.size(), 4);
    auto *formLayout = static_cast<QVBoxLayout *>(panel->form()->layout());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        const HotkeyAction::Group group = HotkeyAction::allGroups()[i];
        SetSection *section = sections[i];
        EXPECT_EQ(formLayout->indexOf(section), i);
        ASSERT_NE(section->caption(), nullptr);
        EXPECT_EQ(section->caption()->text(), titles[i].toUpper());

        const QList<HotkeyAction> actions = HotkeyAction::actions(group);
        ASSERT_EQ(section->contentLayout()->count(), rowCounts[i]);
        ASSERT_EQ(actions.size(), rowCounts[i]);
        for (int r = 0; r < actions.size(); ++r) {
            auto *row = qobject_cast<SetRow *>(section->contentLayout()->itemAt(r)->widget());
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->label()->text(), actions[r].label() + u':');
            EXPECT_EQ(row->hint(), nullptr);
            auto *rowBadge = qobject_cast<RecordingShortcutBadge *>(row->control());
            ASSERT_NE(rowBadge, nullptr);
            EXPECT_EQ(rowBadge->action(), actions[r]);
        }
    }
    auto *first = qobject_cast<SetRow *>(sections[0]->contentLayout()->itemAt(0)->widget());
    EXPECT_EQ(first->label()->text(), QStringLiteral("All-In-One:"));
    auto *sop = qobject_cast<SetRow *>(sections[3]->contentLayout()->itemAt(0)->widget());
    EXPECT_EQ(sop->label()->text(), QStringLiteral("Add Screenshot to SOP:"));

    // Unbound actions have their rows too, showing the unbound face and no buttons.
    RecordingShortcutBadge *selfTimer = badge(HotkeyAction::SelfTimer);
    EXPECT_EQ(faceText(HotkeyAction::SelfTimer), QStringLiteral("Record shortcut"));
    EXPECT_TRUE(selfTimer->resetButton()->isHidden());
    EXPECT_TRUE(selfTimer->clearButton()->isHidden());
    EXPECT_TRUE(selfTimer->clashMark()->isHidden());
    EXPECT_EQ(faceText(HotkeyAction::CaptureRegion), QStringLiteral("Ctrl+Shift+7"));
}

TEST_F(ShortcutsTabTest, SharedCombinationMarksBothSidesUntilEitherIsCleared)
{
    for (const HotkeyAction cleared : {HotkeyAction::SelfTimer, HotkeyAction::CaptureFullScreen}) {
        SCOPED_TRACE(cleared.label().toStdString());
        CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(),
                                       HotkeyAction::SelfTimer);
        CaptureHotkeyManager::setCombo(defaults, center, {22, shiftCommand},
                                       HotkeyAction::CaptureFullScreen);
        RecordingShortcutBadge *recorded = badge(HotkeyAction::SelfTimer);
        RecordingShortcutBadge *other = badge(HotkeyAction::CaptureFullScreen);
        ASSERT_FALSE(other->hasClash());

        click(recorded->badgeButton());
        ASSERT_TRUE(recorded->isRecording());
        QTest::keyClick(panel, Qt::Key_6, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_FALSE(recorded->isRecording());
        EXPECT_EQ(CaptureHotkeyManager::combo(defaults, HotkeyAction::SelfTimer),
                  (HotkeyCombo{22, shiftCommand}))
            << "a clash is stored, not refused";
        EXPECT_EQ(CaptureHotkeyManager::combo(defaults, HotkeyAction::CaptureFullScreen),
                  (HotkeyCombo{22, shiftCommand}));

        for (RecordingShortcutBadge *side : {recorded, other}) {
            EXPECT_TRUE(side->hasClash());
            EXPECT_FALSE(side->clashMark()->isHidden());
            EXPECT_EQ(side->badgeButton()->text(), QStringLiteral("Ctrl+Shift+6"));
        }
        EXPECT_EQ(recorded->clashMark()->toolTip(),
                  QStringLiteral("Also bound to: Capture Full Screen"));
        EXPECT_EQ(other->clashMark()->toolTip(), QStringLiteral("Also bound to: Self-Timer"));

        click(badge(cleared)->clearButton());
        for (RecordingShortcutBadge *side : {recorded, other}) {
            EXPECT_FALSE(side->hasClash());
            EXPECT_TRUE(side->clashMark()->isHidden());
        }
    }

    // Changes made elsewhere show too (Self-Timer kept the combination above); the
    // mark lists every other side in declaration order.
    for (HotkeyAction action :
         {HotkeyAction::RecordScreen, HotkeyAction::AllInOne, HotkeyAction::CaptureFullScreen})
        CaptureHotkeyManager::setCombo(defaults, center, {22, shiftCommand}, action);
    EXPECT_EQ(badge(HotkeyAction::CaptureFullScreen)->clashMark()->toolTip(),
              QStringLiteral("Also bound to: All-In-One, Self-Timer, Record Screen"));
    EXPECT_EQ(faceText(HotkeyAction::RecordScreen), QStringLiteral("Ctrl+Shift+6"));
    EXPECT_TRUE(badge(HotkeyAction::RecordScreen)->hasClash());
}

TEST_F(ShortcutsTabTest, ClearStoresTheUnboundValueAndResetBringsTheDefaultBack)
{
    RecordingShortcutBadge *region = badge(HotkeyAction::CaptureRegion);
    EXPECT_TRUE(region->resetButton()->isHidden());
    EXPECT_EQ(region->resetButton()->toolTip(), QStringLiteral("Reset to default (Ctrl+Shift+7)"));
    EXPECT_EQ(region->clearButton()->toolTip(), QStringLiteral("Clear shortcut"));

    click(region->clearButton());
    EXPECT_EQ(storedByPython(HotkeyAction::CaptureRegion), QStringLiteral("65535 0"));
    EXPECT_EQ(faceText(HotkeyAction::CaptureRegion), QStringLiteral("Record shortcut"));
    EXPECT_FALSE(region->resetButton()->isHidden());
    EXPECT_TRUE(region->clearButton()->isHidden());

    click(region->resetButton());
    EXPECT_EQ(storedByPython(HotkeyAction::CaptureRegion),
              QStringLiteral("26 %1").arg(shiftCommand));
    EXPECT_EQ(faceText(HotkeyAction::CaptureRegion), QStringLiteral("Ctrl+Shift+7"));
    EXPECT_TRUE(region->resetButton()->isHidden());
    EXPECT_FALSE(region->clearButton()->isHidden());

    // An action without a default never offers a reset, cleared or not.
    RecordingShortcutBadge *selfTimer = badge(HotkeyAction::SelfTimer);
    CaptureHotkeyManager::setCombo(defaults, center, {1, Mod::command}, HotkeyAction::SelfTimer);
    EXPECT_TRUE(selfTimer->resetButton()->isHidden());
    click(selfTimer->clearButton());
    EXPECT_TRUE(selfTimer->resetButton()->isHidden());
    EXPECT_TRUE(selfTimer->clearButton()->isHidden());
}

TEST_F(ShortcutsTabTest, RecordingEndsUnchangedOnASecondClickAnotherBadgeEscapeOrATabSwitch)
{
    RecordingShortcutBadge *region = badge(HotkeyAction::CaptureRegion);
    RecordingShortcutBadge *selfTimer = badge(HotkeyAction::SelfTimer);

    click(region->badgeButton());
    EXPECT_EQ(faceText(HotkeyAction::CaptureRegion), QStringLiteral("Press keys…"));
    EXPECT_EQ(region->badgeButton()->toolTip(),
              QStringLiteral("Press a key combo (Esc to cancel)"));
    EXPECT_FALSE(region->resetButton()->isHidden()) << "offered while recording";
    EXPECT_TRUE(region->clearButton()->isHidden());
    click(region->badgeButton());
    EXPECT_FALSE(region->isRecording());
    EXPECT_EQ(ShortcutBadgeRecorder::active(), nullptr);
    EXPECT_EQ(faceText(HotkeyAction::CaptureRegion), QStringLiteral("Ctrl+Shift+7"));
    EXPECT_EQ(region->badgeButton()->toolTip(), QStringLiteral("Click to record a shortcut"));
    EXPECT_TRUE(region->resetButton()->isHidden());

    click(region->badgeButton());
    click(selfTimer->badgeButton());
    EXPECT_FALSE(region->isRecording()) << "only one badge records at a time";
    EXPECT_EQ(faceText(HotkeyAction::CaptureRegion), QStringLiteral("Ctrl+Shift+7"));
    EXPECT_TRUE(selfTimer->isRecording());
    QTest::keyClick(panel, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_FALSE(selfTimer->isRecording());
    EXPECT_EQ(faceText(HotkeyAction::SelfTimer), QStringLiteral("Record shortcut"));

    click(selfTimer->badgeButton());
    panel->setTab(SettingsTab::general);
    settle();
    EXPECT_EQ(ShortcutBadgeRecorder::active(), nullptr);
    QTest::keyClick(panel, Qt::Key_9, Qt::ControlModifier);
    EXPECT_FALSE(defaults.contains(CaptureHotkeyManager::defaultsKey(HotkeyAction::SelfTimer)));
    EXPECT_FALSE(defaults.contains(CaptureHotkeyManager::defaultsKey(HotkeyAction::CaptureRegion)));
}

// Through the X server and the global grab, as a user does it: the combination a badge
// records is grabbed at once and runs its action.
TEST_F(ShortcutsTabTest, RecordedCombinationFiresItsActionThroughTheGlobalGrab)
{
    CaptureHotkeyManager manager(defaults, center);
    QHash<HotkeyAction, int> fired;
    const auto bindAll = [&] {
        manager.removeAllBindings();
        for (HotkeyAction action : CaptureHotkeyManager::registrationOrder())
            manager.bind(manager.combo(action), [&fired, action] { ++fired[action]; });
    };
    bindAll();
    // As the capture coordinator does.
    center.observe(HotkeyNotifications::hotkeyBindingsChanged, &manager, [&](const QVariantMap &) {
        QMetaObject::invokeMethod(&manager, bindAll, Qt::QueuedConnection);
    });
    // Ctrl+Shift+7 is Capture Region's by default; free it first.
    CaptureHotkeyManager::setCombo(defaults, center, HotkeyCombo::unbound(),
                                   HotkeyAction::CaptureRegion);
    ASSERT_TRUE(manager.startMonitoring());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isGrabbed(HotkeyAction::CaptureRegion); }));

    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    const auto typeKeys = [](const char *keys) {
        const ToolRun run =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    };

    RecordingShortcutBadge *selfTimer = badge(HotkeyAction::SelfTimer);
    click(selfTimer->badgeButton());
    // A grabbed combination runs its action and never reaches the recording.
    typeKeys("ctrl+shift+6");
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired.value(HotkeyAction::CaptureFullScreen) == 1; }));
    EXPECT_TRUE(selfTimer->isRecording());

    typeKeys("ctrl+shift+7");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selfTimer->isRecording(); }));
    EXPECT_EQ(selfTimer->combo(), (HotkeyCombo{26, shiftCommand}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isGrabbed(HotkeyAction::SelfTimer); }));

    typeKeys("ctrl+shift+7");
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired.value(HotkeyAction::SelfTimer) >= 1; }));
    QTest::qWait(300);
    EXPECT_EQ(fired.value(HotkeyAction::SelfTimer), 1);
    EXPECT_EQ(fired.value(HotkeyAction::CaptureRegion), 0);
    EXPECT_FALSE(selfTimer->isRecording());
    EXPECT_EQ(ShortcutBadgeRecorder::active(), nullptr);
}
