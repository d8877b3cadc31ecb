#pragma once

#include "capture/HotkeyCombo.h"

#include <optional>

#include <QHashFunctions>
#include <QList>
#include <QString>

// The actions a global shortcut can be bound to, in the order the settings list them.
// Use like an enumeration (HotkeyAction::CaptureRegion, switch over it); the raw value
// names the action in the user defaults ("hotkey_" + rawValue()).
class HotkeyAction
{
public:
    enum Value : quint8 {
        AllInOne,
        ToggleDesktopIcons,
        RestoreLastCapture,
        SelfTimer,
        CaptureFullScreen,
        CaptureRegion,
        CapturePreviousArea,
        CaptureWindow,
        CaptureAreaCopy,
        CaptureAreaSave,
        RecordScreen,
        RecordRegion,
        RecordApplication,
        StopRecording,
        AddScreenshot,
    };
    static constexpr int count = 15;

    // The settings' sections; the raw value is the section title.
    enum class Group { General, Screenshots, RecordingTours, SopEditor };

    constexpr HotkeyAction(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    QString label() const;
    Group group() const;
    HotkeyCombo defaultCombo() const;

    static std::optional<HotkeyAction> fromRawValue(const QString &rawValue);
    // Every action in declaration order.
    static const QList<HotkeyAction> &allCases();
    // The actions of `group`, in declaration order.
    static QList<HotkeyAction> actions(Group group);

    static QString rawValue(Group group);
    static std::optional<Group> groupFromRawValue(const QString &rawValue);
    static const QList<Group> &allGroups();

private:
    Value m_value;
};

inline size_t qHash(HotkeyAction action, size_t seed = 0)
{
    return qHash(quint8(HotkeyAction::Value(action)), seed);
}
