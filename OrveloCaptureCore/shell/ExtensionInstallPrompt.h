#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class Clock;
class QMessageBox;
class SettingsStore;

// The one-time offer, shortly after the first GUI start, to install the companion
// browser extension. It is made at most once per user: the flag is stored before the
// alert shows, so quitting while it is up still counts. The box never takes the focus
// from what the user is typing in.
class ExtensionInstallPrompt
{
public:
    // The answers a user can give to an alert: the index of the button pressed.
    using Alert = std::function<int(const QString &message, const QString &informativeText,
                                    const QStringList &buttons)>;

    struct Dependencies
    {
        SettingsStore *settings = nullptr;
        Clock *clock = nullptr;
        // Whether the extension's heartbeat is fresh.
        std::function<bool()> extensionConnected;
        // The Chromium-family browser to open extension pages in, if any.
        std::function<std::optional<QString>()> preferredChromium;
        std::function<void(const QUrl &, const QString &browser)> openInBrowser;
        // Answers instead of the box the prompt shows by itself: a box that neither takes
        // the keyboard nor blocks the other windows.
        Alert alert;
    };

    explicit ExtensionInstallPrompt(Dependencies dependencies);
    ~ExtensionInstallPrompt();

    // Waits 10 seconds, then offers the extension unless it is already connected.
    QCoro::Task<> run();

    static QUrl storePage();

private:
    QCoro::Task<int> ask(QString message, QString informativeText, QStringList buttons);

    Dependencies m_dependencies;
    std::unique_ptr<QMessageBox> m_box;
};
