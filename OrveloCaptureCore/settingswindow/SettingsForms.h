#pragma once

class QVBoxLayout;
class QWidget;
class SettingsPanel;

// The form of each settings tab, built afresh from the store and the panel's state on
// every rebuild. Each returns a widget parented to `parent`.
QWidget *makeGeneralForm(SettingsPanel &panel, QWidget *parent);
QWidget *makeShortcutsForm(SettingsPanel &panel, QWidget *parent);
QWidget *makeRecordingForm(SettingsPanel &panel, QWidget *parent);
QWidget *makeScreenshotForm(SettingsPanel &panel, QWidget *parent);

// The General tab's "Browser extension" section, appended to `form`.
void addExtensionSection(SettingsPanel &panel, QVBoxLayout *form);
