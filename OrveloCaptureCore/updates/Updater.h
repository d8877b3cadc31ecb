#pragma once

#include "updates/Appcast.h"
#include "updates/UpdaterPrompts.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <qcoro/qcorotask.h>

class Clock;
class QNetworkAccessManager;
class QTemporaryDir;
class UpdateChannelController;

// The application's own updater. A check reads the appcast of the channel the channel
// controller follows, takes the items above the running version newest first,
// downloads each to a private temporary folder and verifies its Ed25519 signature over
// the whole file against the build's key; the first that verifies is offered. Nothing
// unverified is ever offered, installed or run. Checks run at start and every 86,400 s
// on the clock, and when the user asks. Without a valid key or feed origin the updater
// stays off (logged once); a check the user asks for then says so.
// Made once by the application shell; GUI thread only.
class Updater : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds checkInterval{std::chrono::seconds(86'400)};
    // Items tried per check before giving up on the feed.
    static constexpr int maxCandidates = 3;
    // Downloads above this size are refused whatever the feed declares.
    static constexpr qint64 maxUpdateBytes = qint64(2) << 30;

    struct Dependencies
    {
        QNetworkAccessManager *network = nullptr;
        Clock *clock = nullptr;
        // The channel whose feed a check reads; null: the stable one.
        UpdateChannelController *channels = nullptr;
        // Null: the application's dialogs.
        UpdaterPrompts *prompts = nullptr;
        // Base64 Ed25519 public key and the download server's origin; the build's when
        // not given.
        std::optional<QString> publicKey;
        std::optional<QString> feedOrigin;
        // The running version and build; the build's when not given.
        std::optional<QString> runningVersion;
        std::optional<QString> runningBuild;
        // $APPIMAGE; read from the environment when not given.
        std::optional<QString> appImage;
        // Where a download for another kind of install goes; the user's Downloads when
        // empty.
        QString downloadsFolder;
        // Shows a saved file in the file manager; the desktop's when empty.
        std::function<void(const QString &path)> revealFile;
        // Starts the replaced AppImage and ends this process; empty: nothing restarts.
        std::function<void(const QString &appImage)> restart;
        // Brings the application forward before a manual check's dialogs.
        std::function<void()> activate;
        // Runs between writing a replacement and renaming it into place (tests).
        std::function<void()> beforeReplace;
    };

    explicit Updater(Dependencies dependencies, QObject *parent = nullptr);
    ~Updater() override;

    // Whether a usable key and feed origin were given.
    bool isEnabled() const { return m_enabled; }

    // The stable or preview feed of `origin` ("<origin>/downloads/appcast.xml", with
    // "?channel=preview" for preview).
    static QUrl feedURL(const QString &origin, bool preview);
    // The feed a check made now reads.
    QUrl currentFeedURL() const;
    // https with a host, or http to a loopback address (tests).
    static bool isAllowedAddress(const QUrl &url);

    // The daily checks, the first one now; a second call does nothing.
    void start();
    // A check the user asked for: every outcome is shown.
    void checkForUpdates();
    // One check; `userInitiated` shows the outcome when nothing is offered. Ends when
    // the offer (and any install) is done.
    QCoro::Task<> check(bool userInitiated);
    bool isChecking() const { return m_checking; }

Q_SIGNALS:
    // A check ended (for tests and diagnostics).
    void checkFinished();

private:
    enum class Outcome { offered, upToDate, noneVerified };
    static QCoro::Task<> checkOf(QPointer<Updater> self, bool userInitiated);
    static QCoro::Task<> installOf(QPointer<Updater> self, AppcastItem item, QString verifiedFile);
    void report(Outcome outcome, const QString &error);
    UpdaterPrompts &prompts();
    QString temporaryFolder();

    Dependencies m_deps;
    std::unique_ptr<UpdaterPrompts> m_ownPrompts;
    QByteArray m_publicKey;
    QString m_origin;
    QString m_runningVersion;
    QString m_runningBuild;
    bool m_enabled = false;
    bool m_started = false;
    bool m_checking = false;
    // A manual check asked while another one ran: that one shows its outcome.
    bool m_userWaiting = false;
    std::unique_ptr<QTemporaryDir> m_downloads;
    std::stop_source m_timer;
};
