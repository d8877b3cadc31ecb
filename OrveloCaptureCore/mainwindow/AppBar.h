#pragma once

#include "mainwindow/MainWindowTracking.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class AccountStatusView;
class AuthGate;
class SettingsStore;
class TimerPill;

// The navy strip across the top of the main window: the brand mark and the
// two-coloured wordmark, the account status, and, while signed in, the global search
// field and the timer pill at the trailing end.
class AppBar : public QWidget
{
    Q_OBJECT
public:
    struct Parts
    {
        std::function<void(const QUrl &)> openUrl; // empty: the desktop's browser
        MainWindowTracking tracking;
        std::function<QWidget *(QWidget *parent)> makeSearchField;
    };

    AppBar(SettingsStore &settings, AuthGate &gate, Parts parts, QWidget *parent = nullptr);

    static constexpr int barHeight = 42;
    static constexpr int spacing = 9;
    // The window manager draws the title bar and its buttons above the content, so the
    // bar needs no room for them at its leading edge.
    static constexpr int leadingInset = 14;
    static constexpr int trailingInset = 14;
    static constexpr int markSize = 18;

    // Re-reads the signed-in state and the connection.
    void refresh();

    AccountStatusView *accountStatus() const { return m_account; }
    // Null while signed out, and when the search or the tracking is not there.
    QWidget *searchField() const;
    TimerPill *timerPill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AuthGate &m_gate;
    AccountStatusView *m_account;
    QWidget *m_signedInGroup;
    QPointer<QWidget> m_searchField;
    QPointer<TimerPill> m_pill;
};
