#include "capture/HotkeyAction.h"
#include "settings/SettingsStore.h"
#include "settingswindow/RecordingShortcutBadge.h"
#include "settingswindow/SettingsForms.h"
#include "settingswindow/SettingsPanel.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"

#include <QVBoxLayout>

// One section per group of actions and one row per action, both in the order the
// hotkey model declares them; each row's badge does all the storing.
QWidget *makeShortcutsForm(SettingsPanel &panel, QWidget *parent)
{
    const SettingsServices &services = panel.services();
    UserDefaults &defaults = services.defaults ? *services.defaults : services.settings->defaults();
    Q_ASSERT(services.notifications);

    auto *form = new QWidget(parent);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!services.notifications)
        return form;

    for (HotkeyAction::Group group : HotkeyAction::allGroups()) {
        const QString title = HotkeyAction::rawValue(group);
        auto *section = new SetSection(title, form);
        section->setObjectName(QStringLiteral("section-") + title);
        for (HotkeyAction action : HotkeyAction::actions(group)) {
            auto *badge = new RecordingShortcutBadge(action, defaults, *services.notifications);
            auto *row = new SetRow(action.label() + u':', std::nullopt, badge, section->card());
            row->setObjectName(QStringLiteral("row-") + action.rawValue());
            section->addRow(row);
        }
        layout->addWidget(section);
    }
    return form;
}
