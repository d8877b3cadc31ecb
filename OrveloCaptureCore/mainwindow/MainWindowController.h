#pragma once

#include "shell/MainSection.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>
#include <optional>

class MainWindowView;
class UserDefaults;
struct MainWindowEnvironment;

// Opens and closes the application's main window. One per process, owned by the
// application. While the window shows, every open brings the same window forward
// (switching its section when one is given); after it was closed, open builds a new
// window with fresh view state.
//
// On X11 every window of the application has its own taskbar entry and the tray icon has
// none, so a taskbar presence while a window is open and none with the tray alone needs
// no switch of its own.
class MainWindowController : public QObject
{
    Q_OBJECT
public:
    // The frame of the last main window is kept in the user defaults under this name.
    static inline const QString frameAutosaveName = QStringLiteral("com.orvelo.capture.MainWindow");
    static inline const QString frameDefaultsKey = QStringLiteral("window_frame.") + frameAutosaveName;
    // A new window narrower than this opens at `openingSize`, centred.
    static constexpr int openingMinimumWidth = 900;
    static constexpr QSize openingSize{900, 580};

    explicit MainWindowController(QObject *parent = nullptr);
    ~MainWindowController() override;

    // Shows the main window on `initialSection`, or on the section it shows (a new
    // window: the last one stored) when none is given.
    void open(const MainWindowEnvironment &environment,
              std::optional<MainSection> initialSection = std::nullopt);

    // The open main window and its view; null while none is open.
    QWidget *window() const { return m_window; }
    MainWindowView *view() const;

Q_SIGNALS:
    // The user closed the main window.
    void windowClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build(const MainWindowEnvironment &environment, std::optional<MainSection> initialSection);
    void windowWillClose();
    void saveFrame();

    QPointer<QWidget> m_window;
    QPointer<MainWindowView> m_view;
    UserDefaults *m_defaults = nullptr;
    std::function<void()> m_flushAnnotationEdits;
    QTimer m_frameSave;
};
