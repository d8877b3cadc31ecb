#pragma once

#include <QWidget>

#include <functional>

class OVButton;

// The popover's status panel while no server connection is configured: a link symbol,
// "Connect to Orvelo", a line on what is missing and an "Open Settings" button that
// calls `openSettings`. Holds no state.
class NotConfiguredView : public QWidget
{
    Q_OBJECT
public:
    explicit NotConfiguredView(std::function<void()> openSettings, QWidget *parent = nullptr);

    OVButton *openSettingsButton() const { return m_button; }

private:
    OVButton *m_button;
};
