#pragma once

#include "updates/Appcast.h"
#include "updates/ReleaseStatement.h"
#include "updates/UpdateChannel.h"
#include "updates/UpdaterPrompts.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class Clock;
class QNetworkAccessManager;
class UpdateChannelController;
class UserDefaults;

// The application's own updater. A check reads the appcast of the channel the channel
// controller follows and takes the newest item above the running version whose signed
// release statement (ReleaseStatement.h) names that very version, newer than the
// running one; nothing is downloaded before the user accepts the offer. Then the file is
// downloaded into the kept folder and checked against the statement's SHA-256 and its
// own Ed25519 signature before any use; a verified file waits there until it is
// installed, so an offer accepted again never downloads the same version twice.
// Automatic checks: the first once the channel has had its first answer (or after
// firstCheckTimeout), then daily counted from the last check, also across restarts, and
// one whenever the channel changes; and the ones the user asks for. Without a valid key
// or feed origin the updater stays off (logged once); a check the user asks for then
// says so. Made once by the application shell; GUI thread only.
class Updater : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds checkInterval{std::chrono::seconds(86'400)};
    // The first automatic check waits this long at most for the channel's first answer.
    static constexpr std::chrono::milliseconds firstCheckTimeout{std::chrono::seconds(30)};
    // The last automatic or manual check: seconds since the epoch (UTC) and the raw
    // value of the channel whose feed it read.
    static inline const QString lastCheckKey = QStringLiteral("update_last_check");
    static inline const QString lastCheckChannelKey = QStringLiteral("update_last_check_channel");
    // Items looked at per check before giving up on the feed.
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
        // Keeps the last check across restarts; null: this run's memory only.
        UserDefaults *defaults = nullptr;
        // Where a verified download waits for its install; the user's cache folder when
        // empty.
        QString keptFolder;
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

    // The automatic checks (see above); a second call does nothing.
    void start();
    // A check the user asked for: every outcome is shown.
    void checkForUpdates();
    // One check; `userInitiated` shows the outcome when nothing is offered. Ends when
    // the offer (and any install) is done.
    QCoro::Task<> check(bool userInitiated);
    bool isChecking() const { return m_checking; }
    // The folder a verified download waits in.
    QString keptFolder() const;

Q_SIGNALS:
    // A check ended (for tests and diagnostics).
    void checkFinished();

private:
    enum class Outcome { offered, upToDate, noneVerified };
    static QCoro::Task<> checkOf(QPointer<Updater> self, bool userInitiated);
    static QCoro::Task<> installOf(QPointer<Updater> self, AppcastItem item,
                                   ReleaseStatement statement);
    static QCoro::Task<QString> verifiedFileOf(QPointer<Updater> self, AppcastItem item,
                                               ReleaseStatement statement);
    void report(Outcome outcome, const QString &error);
    UpdaterPrompts &prompts();
    QNetworkAccessManager *network();
    // Why `item` is not offered (address, size, signatures, release statement, version);
    // none when it may be, with its statement in `statement`.
    std::optional<QString> refusal(const AppcastItem &item, ReleaseStatement &statement) const;
    UpdateChannel currentChannel() const;
    void noteCheck(UpdateChannel channel);
    // Zero when an automatic check is due now.
    std::chrono::milliseconds untilNextCheck() const;
    void beginAutomaticChecks();
    static QCoro::Task<> automaticChecks(Clock &clock, std::stop_token stop,
                                         QPointer<Updater> self);

    Dependencies m_deps;
    std::unique_ptr<UpdaterPrompts> m_ownPrompts;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QByteArray m_publicKey;
    QString m_origin;
    QString m_runningVersion;
    QString m_runningBuild;
    bool m_enabled = false;
    bool m_started = false;
    bool m_checking = false;
    // A manual check asked while another one ran: that one shows its outcome.
    bool m_userWaiting = false;
    bool m_automatic = false;
    // The channel changed while a check ran.
    bool m_channelChanged = false;
    QDateTime m_lastCheck;
    std::optional<UpdateChannel> m_lastChannel;
    std::stop_source m_timer;
};
