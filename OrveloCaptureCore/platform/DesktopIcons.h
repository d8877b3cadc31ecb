#pragma once

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

// Hides or shows the icons on the desktop, so that a recording of the whole screen
// shows a clean desktop. The state lives in the desktop's own setting, which its
// desktop-icon program follows as it changes; nothing is ended or restarted. Only the
// desktops below have such a setting; elsewhere a toggle is logged and does nothing.
class DesktopIcons
{
public:
    enum class Desktop { xfce, mate, cinnamon, gnome, unknown };

    // A program found on PATH and its fixed arguments; nothing of the user's goes in.
    struct Command
    {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };

    // Runs a command to its end and answers what it printed, or nothing when it could
    // not run. Blocking; called on the toggles' own thread.
    using CommandRunner = std::function<std::optional<QString>(const Command &)>;

    // The desktop-icons extension that GNOME shows its desktop with.
    static inline const QString gnomeExtension = QStringLiteral("ding@rastersoft.com");

    // The first desktop of XDG_CURRENT_DESKTOP's colon-separated list that has a setting.
    static Desktop desktopNamed(const QString &xdgCurrentDesktop);
    static Desktop currentDesktop();

    static std::optional<Command> readCommand(Desktop desktop);
    static std::optional<Command> writeCommand(Desktop desktop, bool shown);
    // Whether the read command's output says the icons are shown. No output (the read
    // could not run) and anything unrecognised count as shown.
    static bool parseShown(Desktop desktop, const std::optional<QString> &output);

    // QProcess with a time limit; stdout as UTF-8.
    static std::optional<QString> runProcess(const Command &command);

    explicit DesktopIcons(Desktop desktop = currentDesktop(), CommandRunner runner = runProcess);
    ~DesktopIcons();

    Desktop desktop() const { return m_desktop; }

    // Flips the state in the background and returns at once. Toggles run one after
    // another, each reading what the one before wrote.
    void toggle();
    // Blocking: waits for the toggles asked for so far.
    void waitForToggles();

    // Blocking.
    bool isShown() const;
    void setShown(bool shown) const;

private:
    Desktop m_desktop;
    CommandRunner m_runner;
    QThreadPool m_queue;
};
