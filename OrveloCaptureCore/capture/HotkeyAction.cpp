#include "capture/HotkeyAction.h"

#include <array>

namespace {

using Group = HotkeyAction::Group;
namespace Mod = VirtualModifier;

struct ActionRow
{
    const char *rawValue;
    const char *label;
    Group group;
    HotkeyCombo defaultCombo;
};

constexpr HotkeyCombo unbound = HotkeyCombo::unbound();
constexpr quint64 shiftCommand = Mod::shift | Mod::command;

// Indexed by HotkeyAction::Value.
constexpr std::array<ActionRow, HotkeyAction::count> rows = {{
    {"all_in_one", "All-In-One", Group::General, {29, shiftCommand}},
    {"toggle_desktop_icons", "Toggle Desktop Icons", Group::General, unbound},
    {"restore_last_capture", "Restore Last Capture", Group::General, unbound},
    {"self_timer", "Self-Timer", Group::General, unbound},
    {"capture_full_screen", "Capture Full Screen", Group::Screenshots, {22, shiftCommand}},
    {"capture_region", "Capture Region", Group::Screenshots, {26, shiftCommand}},
    {"capture_previous_area", "Capture Previous Area", Group::Screenshots, {21, shiftCommand}},
    {"capture_window", "Capture Window", Group::Screenshots, {28, shiftCommand}},
    {"capture_area_copy", "Capture Area & Copy", Group::Screenshots, unbound},
    {"capture_area_save", "Capture Area & Save", Group::Screenshots, unbound},
    {"record_screen", "Record Screen", Group::RecordingTours, {25, shiftCommand}},
    {"record_region", "Record Region", Group::RecordingTours, {23, shiftCommand}},
    {"record_application", "Record Application", Group::RecordingTours, unbound},
    {"stop_recording", "Stop Recording", Group::RecordingTours, unbound},
    {"add_screenshot", "Add Screenshot to SOP", Group::SopEditor, {1, Mod::option}},
}};

struct GroupRow
{
    Group group;
    const char *rawValue;
};

constexpr std::array<GroupRow, 4> groupRows = {{
    {Group::General, "General"},
    {Group::Screenshots, "Screenshots"},
    {Group::RecordingTours, "Recording & Tours"},
    {Group::SopEditor, "SOP Editor"},
}};

const ActionRow &row(HotkeyAction action)
{
    return rows[size_t(HotkeyAction::Value(action))];
}

} // namespace

QString HotkeyAction::rawValue() const
{
    return QString::fromLatin1(row(*this).rawValue);
}

QString HotkeyAction::label() const
{
    return QString::fromLatin1(row(*this).label);
}

HotkeyAction::Group HotkeyAction::group() const
{
    return row(*this).group;
}

HotkeyCombo HotkeyAction::defaultCombo() const
{
    return row(*this).defaultCombo;
}

std::optional<HotkeyAction> HotkeyAction::fromRawValue(const QString &rawValue)
{
    for (HotkeyAction action : allCases()) {
        if (action.rawValue() == rawValue)
            return action;
    }
    return std::nullopt;
}

const QList<HotkeyAction> &HotkeyAction::allCases()
{
    static const QList<HotkeyAction> all = [] {
        QList<HotkeyAction> list;
        for (int i = 0; i < count; ++i)
            list.append(HotkeyAction(Value(i)));
        return list;
    }();
    return all;
}

QList<HotkeyAction> HotkeyAction::actions(Group group)
{
    QList<HotkeyAction> list;
    for (HotkeyAction action : allCases()) {
        if (action.group() == group)
            list.append(action);
    }
    return list;
}

QString HotkeyAction::rawValue(Group group)
{
    for (const GroupRow &groupRow : groupRows) {
        if (groupRow.group == group)
            return QString::fromLatin1(groupRow.rawValue);
    }
    return {};
}

std::optional<HotkeyAction::Group> HotkeyAction::groupFromRawValue(const QString &rawValue)
{
    for (const GroupRow &groupRow : groupRows) {
        if (QLatin1String(groupRow.rawValue) == rawValue)
            return groupRow.group;
    }
    return std::nullopt;
}

const QList<HotkeyAction::Group> &HotkeyAction::allGroups()
{
    static const QList<Group> all = {Group::General, Group::Screenshots, Group::RecordingTours,
                                     Group::SopEditor};
    return all;
}
