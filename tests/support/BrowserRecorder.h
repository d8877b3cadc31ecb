#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Stands in for the user's web browser, or another default application, while alive: a
// script that records every URL it is asked to open, installed as the desktop's handler
// of `mimeTypes` (a desktop file and mimeapps.list under the current XDG_DATA_HOME and
// XDG_CONFIG_HOME, so create it inside a TempHome), and for web links also as $BROWSER.
// QDesktopServices::openUrl then reaches the script through xdg-open, as it would reach
// a browser or a player.
class BrowserRecorder
{
public:
    static QStringList webLinks();

    explicit BrowserRecorder(const QStringList &mimeTypes = webLinks());
    ~BrowserRecorder();
    BrowserRecorder(const BrowserRecorder &) = delete;
    BrowserRecorder &operator=(const BrowserRecorder &) = delete;

    // The recording program: it takes the URL to open as its one argument.
    QString script() const { return m_script; }

    // Every URL opened so far, in order.
    QList<QUrl> urls() const;
    // Every file opened so far, in order, as a local path: xdg-open hands a file's
    // path rather than its URL.
    QStringList files() const;
    // Waits until at least `count` URLs were opened; the last one, or nothing on time-out.
    std::optional<QUrl> waitForURL(int count = 1, int timeoutMs = 15000) const;

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_savedBrowser;
    bool m_setBrowser = false;
    QString m_logPath;
    QString m_script;
};
