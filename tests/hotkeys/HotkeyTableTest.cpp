#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyAction.h"
#include "platform/X11KeyMap.h"
#include "ui/LinuxWording.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QKeySequence>

namespace {

namespace Mod = VirtualModifier;
using Group = HotkeyAction::Group;

struct ActionRow
{
    HotkeyAction action;
    const char *rawValue;
    const char *label;
    Group group;
    const char *shownByDefault;
};

// Declaration order, which is also the order the settings list them in.
const ActionRow actionRows[] = {
    {HotkeyAction::AllInOne, "all_in_one", "All-In-One", Group::General, "Ctrl+Shift+0"},
    {HotkeyAction::ToggleDesktopIcons, "toggle_desktop_icons", "Toggle Desktop Icons",
     Group::General, "—"},
    {HotkeyAction::RestoreLastCapture, "restore_last_capture", "Restore Last Capture",
     Group::General, "—"},
    {HotkeyAction::SelfTimer, "self_timer", "Self-Timer", Group::General, "—"},
    {HotkeyAction::CaptureFullScreen, "capture_full_screen", "Capture Full Screen",
     Group::Screenshots, "Ctrl+Shift+6"},
    {HotkeyAction::CaptureRegion, "capture_region", "Capture Region", Group::Screenshots,
     "Ctrl+Shift+7"},
    {HotkeyAction::CapturePreviousArea, "capture_previous_area", "Capture Previous Area",
     Group::Screenshots, "Ctrl+Shift+4"},
    {HotkeyAction::CaptureWindow, "capture_window", "Capture Window", Group::Screenshots,
     "Ctrl+Shift+8"},
    {HotkeyAction::CaptureAreaCopy, "capture_area_copy", "Capture Area & Copy", Group::Screenshots,
     "—"},
    {HotkeyAction::CaptureAreaSave, "capture_area_save", "Capture Area & Save", Group::Screenshots,
     "—"},
    {HotkeyAction::RecordScreen, "record_screen", "Record Screen", Group::RecordingTours,
     "Ctrl+Shift+9"},
    {HotkeyAction::RecordRegion, "record_region", "Record Region", Group::RecordingTours,
     "Ctrl+Shift+5"},
    {HotkeyAction::RecordApplication, "record_application", "Record Application",
     Group::RecordingTours, "—"},
    {HotkeyAction::StopRecording, "stop_recording", "Stop Recording", Group::RecordingTours, "—"},
    {HotkeyAction::AddScreenshot, "add_screenshot", "Add Screenshot to SOP", Group::SopEditor,
     "Alt+S"},
};

// A modifier mask in glyph notation (⌃⌥⇧⌘, in that order), as texts from the other
// platforms of the product write it.
QString modifierGlyphs(quint64 modifiers)
{
    QString glyphs;
    if (modifiers & Mod::control)
        glyphs += u'⌃';
    if (modifiers & Mod::option)
        glyphs += u'⌥';
    if (modifiers & Mod::shift)
        glyphs += u'⇧';
    if (modifiers & Mod::command)
        glyphs += u'⌘';
    return glyphs;
}

} // namespace

TEST(HotkeyTable, EveryActionHasItsRawValueLabelGroupAndDefault)
{
    ASSERT_EQ(HotkeyAction::allCases().size(), qsizetype(std::size(actionRows)));
    for (qsizetype i = 0; i < HotkeyAction::allCases().size(); ++i) {
        const ActionRow &row = actionRows[i];
        SCOPED_TRACE(row.rawValue);
        const HotkeyAction action = HotkeyAction::allCases()[i];
        EXPECT_EQ(action, row.action);
        EXPECT_EQ(action.rawValue(), QString::fromUtf8(row.rawValue));
        EXPECT_EQ(action.label(), QString::fromUtf8(row.label));
        EXPECT_EQ(action.group(), row.group);
        EXPECT_EQ(CaptureHotkeyManager::displayString(action.defaultCombo()),
                  QString::fromUtf8(row.shownByDefault));
        EXPECT_EQ(HotkeyAction::fromRawValue(action.rawValue()), std::optional(action));
        EXPECT_EQ(CaptureHotkeyManager::defaultsKey(action),
                  QStringLiteral("hotkey_") + QString::fromUtf8(row.rawValue));
    }
    EXPECT_FALSE(HotkeyAction::fromRawValue(QStringLiteral("Capture_Region")));
    EXPECT_FALSE(HotkeyAction::fromRawValue(QString()));

    // The stored numbers of the defaults, as other versions of the product read them.
    EXPECT_EQ(HotkeyAction(HotkeyAction::CaptureFullScreen).defaultCombo(),
              (HotkeyCombo{22, 1179648}));
    EXPECT_EQ(HotkeyAction(HotkeyAction::AllInOne).defaultCombo(), (HotkeyCombo{29, 0x120000}));
    EXPECT_EQ(HotkeyAction(HotkeyAction::AddScreenshot).defaultCombo(), (HotkeyCombo{1, 524288}));
    EXPECT_EQ(HotkeyAction(HotkeyAction::StopRecording).defaultCombo(), HotkeyCombo::unbound());
    EXPECT_EQ(HotkeyCombo::unbound(), (HotkeyCombo{0xFFFF, 0}));
}

TEST(HotkeyTable, GroupsListTheirActionsInDeclarationOrder)
{
    const QList<Group> groups = HotkeyAction::allGroups();
    ASSERT_EQ(groups, (QList<Group>{Group::General, Group::Screenshots, Group::RecordingTours,
                                    Group::SopEditor}));
    const QStringList titles = {QStringLiteral("General"), QStringLiteral("Screenshots"),
                                QStringLiteral("Recording & Tours"), QStringLiteral("SOP Editor")};
    QList<HotkeyAction> listed;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(HotkeyAction::rawValue(groups[i]), titles[i]);
        EXPECT_EQ(HotkeyAction::groupFromRawValue(titles[i]), groups[i]);
        listed += HotkeyAction::actions(groups[i]);
    }
    // Groups are contiguous in the declaration, so listing by group changes no order.
    EXPECT_EQ(listed, HotkeyAction::allCases());
    EXPECT_EQ(HotkeyAction::actions(Group::SopEditor),
              QList<HotkeyAction>{HotkeyAction::AddScreenshot});
    EXPECT_FALSE(HotkeyAction::groupFromRawValue(QStringLiteral("general")));
}

TEST(HotkeyTable, DisplayStringsUseLinuxNotation)
{
    struct Case
    {
        const char *name;
        HotkeyCombo combo;
        const char *shown;
    };
    const Case cases[] = {
        {"all four modifiers", {1, Mod::significant}, "Ctrl+Alt+Shift+Super+S"},
        {"unknown key code", {65, Mod::command}, "Ctrl+(65)"},
        {"unbound", HotkeyCombo::unbound(), "—"},
        {"unbound ignores modifiers", {0xFFFF, Mod::command}, "—"},
        {"no modifiers", {122, 0}, "F1"},
        {"arrow", {123, Mod::option}, "Alt+Left"},
        {"named keys", {53, Mod::control}, "Super+Esc"},
        {"erase backwards", {51, Mod::command}, "Ctrl+Backspace"},
        {"forward delete", {117, Mod::command}, "Ctrl+Del"},
        {"keypad enter", {76, Mod::shift}, "Shift+Enter"},
        {"space", {49, Mod::option | Mod::command}, "Ctrl+Alt+Space"},
        {"backslash", {42, Mod::command}, "Ctrl+\\"},
        {"other flag bits are not shown", {0, Mod::command | 0x10000}, "Ctrl+A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureHotkeyManager::displayString(c.combo), QString::fromUtf8(c.shown));
    }
}

// The names of the keys must be the ones the rest of the system writes: the wording
// helper for glyph texts, and Qt for shortcuts it parses and shows.
TEST(HotkeyTable, DisplayStringsAgreeWithTheWordingHelperAndQt)
{
    for (quint16 keyCode : x11MappedVirtualKeys()) {
        const QString key = CaptureHotkeyManager::keyName(keyCode);
        SCOPED_TRACE(key.toStdString());
        for (quint64 mask = 0; mask < 16; ++mask) {
            const quint64 modifiers = mask << 17;
            const HotkeyCombo combo{keyCode, modifiers};
            const QString shown = CaptureHotkeyManager::displayString(combo);
            // The helper reads a glyph before "]" as a lone key name ("[⌘]").
            if (key.size() == 1 && key != u']' && modifiers) {
                EXPECT_EQ(linuxWording(modifierGlyphs(modifiers) + key), shown);
            }
            // Qt writes Super as "Meta".
            if (!(modifiers & Mod::control)) {
                const QKeySequence parsed =
                    QKeySequence::fromString(shown, QKeySequence::PortableText);
                EXPECT_EQ(parsed.count(), 1) << shown.toStdString();
                EXPECT_EQ(parsed.toString(QKeySequence::PortableText), shown);
            }
        }
    }
}

TEST(HotkeyTable, KeyEquivalentsCoverDigitsLettersSpaceAndPunctuationOnly)
{
    struct Case
    {
        quint16 keyCode;
        const char *equivalent;
    };
    const Case cases[] = {{49, " "},  {122, ""}, {0, "a"}, {22, "6"}, {50, "`"},
                          {42, "\\"}, {123, ""}, {36, ""}, {65, ""},  {0xFFFF, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(CaptureHotkeyManager::keyEquivalentString(c.keyCode),
                  QString::fromUtf8(c.equivalent))
            << c.keyCode;

    int withEquivalent = 0;
    for (int keyCode = 0; keyCode <= 0xFFFF; ++keyCode) {
        if (!CaptureHotkeyManager::keyEquivalentString(quint16(keyCode)).isEmpty())
            ++withEquivalent;
    }
    EXPECT_EQ(withEquivalent, 48);
}

TEST(HotkeyTable, MenuShortcutsFollowTheBindings)
{
    const auto shortcut = [](const HotkeyCombo &combo) {
        return CaptureHotkeyManager::menuShortcut(combo).toString(QKeySequence::PortableText);
    };
    EXPECT_EQ(shortcut(HotkeyAction(HotkeyAction::CaptureFullScreen).defaultCombo()),
              QStringLiteral("Ctrl+Shift+6"));
    EXPECT_EQ(shortcut(HotkeyAction(HotkeyAction::AddScreenshot).defaultCombo()),
              QStringLiteral("Alt+S"));
    // Qt writes Super (its Meta) first.
    EXPECT_EQ(shortcut({35, Mod::control | Mod::command}), QStringLiteral("Meta+Ctrl+P"));
    EXPECT_EQ(shortcut({43, Mod::command}), QStringLiteral("Ctrl+,"));
    // Keys without a key equivalent, and unbound actions, give menus no shortcut.
    EXPECT_TRUE(CaptureHotkeyManager::menuShortcut({122, Mod::command}).isEmpty());
    EXPECT_TRUE(CaptureHotkeyManager::menuShortcut({126, Mod::command}).isEmpty());
    EXPECT_TRUE(CaptureHotkeyManager::menuShortcut(HotkeyCombo::unbound()).isEmpty());
}

TEST(HotkeyTable, KeyCodesMapToX11KeysymsAndBack)
{
    int named = 0;
    for (int code = 0; code < 256; ++code) {
        const auto keyCode = quint16(code);
        const std::optional<quint32> keysym = x11KeysymForVirtualKey(keyCode);
        const bool inNameTable = !CaptureHotkeyManager::keyName(keyCode).startsWith(u'(');
        EXPECT_EQ(keysym.has_value(), inNameTable) << code;
        if (!keysym)
            continue;
        ++named;
        EXPECT_EQ(virtualKeyForX11Keysym(*keysym), std::optional(keyCode)) << code;
    }
    EXPECT_EQ(named, 72);
    EXPECT_EQ(x11MappedVirtualKeys().size(), 72);

    // Spot checks against the X keysym names, and upper-case letters as typed with Shift.
    EXPECT_EQ(x11KeysymForVirtualKey(1), quint32(XK_s));
    EXPECT_EQ(x11KeysymForVirtualKey(22), quint32(XK_6));
    EXPECT_EQ(x11KeysymForVirtualKey(51), quint32(XK_BackSpace));
    EXPECT_EQ(x11KeysymForVirtualKey(117), quint32(XK_Delete));
    EXPECT_EQ(x11KeysymForVirtualKey(76), quint32(XK_KP_Enter));
    EXPECT_EQ(virtualKeyForX11Keysym(XK_S), std::optional<quint16>(1));
    EXPECT_FALSE(virtualKeyForX11Keysym(XK_F13));
    EXPECT_FALSE(x11KeysymForVirtualKey(0xFFFF));
}
