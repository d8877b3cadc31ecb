#pragma once

#include "capture/HotkeyAction.h"
#include "ui/OVButtonStyle.h"
#include "ui/RX.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class CaptureCoordinator;
class HotkeyBindingTable;
class QLabel;

// The capture entry points the capture menu starts. Each starts its own capture and
// returns at once; an empty one disables its button.
struct CaptureMenuActions
{
    // Lets the user pick a display when there are several, then captures it.
    std::function<void()> captureScreen;
    std::function<void()> captureRegion;
    std::function<void()> captureWindow;
    std::function<void()> captureApplication;
};

// One button of the capture menu: glyph, title and, when there is one, the matching
// global shortcut in the monospaced face, on the kit's button look.
class CaptureMenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    CaptureMenuButton(const QString &title, RX icon, OVButtonKind kind, QWidget *parent = nullptr);

    QString shortcutHint() const { return m_hint; }
    void setShortcutHint(const QString &hint);
    OVButtonKind kind() const { return m_style.kind; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OVButtonStyle m_style;
    RX m_icon;
    QString m_hint;
};

// The row of capture buttons in the main window's screenshot section (Screen,
// Region, Window, App, each with its global shortcut), then a progress line while a
// capture runs and a warning line with the coordinator's last error. Holds no state
// of its own: it follows the coordinator and re-reads the shortcuts whenever it is
// shown or the coordinator changes.
class CaptureMenuView : public QWidget
{
    Q_OBJECT
public:
    CaptureMenuView(CaptureCoordinator &coordinator, const HotkeyBindingTable *hotkeys,
                    CaptureMenuActions actions, QWidget *parent = nullptr);

    const QList<CaptureMenuButton *> &buttons() const { return m_buttons; }
    QWidget *progressRow() const { return m_progressRow; }
    QLabel *progressLabel() const { return m_progressLabel; }
    // The coordinator's error as the row shows it: a failure about a path gives
    // its reason first.
    static QString errorLine(const QString &message);

    QWidget *errorRow() const { return m_errorRow; }
    QLabel *errorLabel() const { return m_errorLabel; }

    // "Capturing…", or "Waiting…" while a countdown runs.
    static QString progressText(std::optional<int> countdownRemaining);

    // Reads the coordinator and the shortcuts again.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    CaptureCoordinator &m_coordinator;
    const HotkeyBindingTable *m_hotkeys;
    CaptureMenuActions m_actions;
    QList<CaptureMenuButton *> m_buttons;
    QList<std::optional<HotkeyAction>> m_buttonActions;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressLabel = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
};
