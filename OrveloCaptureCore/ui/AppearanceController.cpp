#include "ui/AppearanceController.h"

#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "ui/ColorSchemeSource.h"

AppearanceController::AppearanceController(ColorSchemeSource &desktop, QObject *parent)
    : QObject(parent), m_desktop(&desktop)
{
    connect(&desktop, &ColorSchemeSource::changed, this, &AppearanceController::update);
    update();
}

void AppearanceController::applyAppearance(const QString &setting)
{
    m_setting = setting;
    update();
}

void AppearanceController::followSettings(SettingsStore &settings)
{
    applyAppearance(settings.appearance());
    connect(&settings, &SettingsStore::settingChanged, this,
            [this, store = &settings](const QString &key) {
                if (key == SettingsKeys::appearance)
                    applyAppearance(store->appearance());
            });
}

void AppearanceController::update()
{
    Appearance wanted;
    if (m_setting == QStringLiteral("Light"))
        wanted = Appearance::Light;
    else if (m_setting == QStringLiteral("Dark"))
        wanted = Appearance::Dark;
    else
        wanted = m_desktop && m_desktop->prefersDark() ? Appearance::Dark : Appearance::Light;

    if (m_applied && wanted == m_effective)
        return;
    m_applied = true;
    m_effective = wanted;
    setApplicationAppearance(wanted);
    Q_EMIT appearanceChanged(wanted);
}
