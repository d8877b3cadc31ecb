#pragma once

#include "ui/Appearance.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ColorSchemeSource;
class SettingsStore;

// Decides the application's appearance: the user's choice ("Light" or "Dark", exactly
// so) wins; any other setting ("System") follows the desktop's colour scheme. Applies it
// to every window whenever either changes.
class AppearanceController : public QObject
{
    Q_OBJECT
public:
    explicit AppearanceController(ColorSchemeSource &desktop, QObject *parent = nullptr);

    // Applies a setting value now.
    void applyAppearance(const QString &setting);
    // Applies the store's appearance now and after every change of it.
    void followSettings(SettingsStore &settings);

    Appearance effectiveAppearance() const { return m_effective; }

Q_SIGNALS:
    void appearanceChanged(Appearance appearance);

private:
    void update();

    QPointer<ColorSchemeSource> m_desktop;
    QString m_setting;
    Appearance m_effective = Appearance::Light;
    bool m_applied = false;
};
