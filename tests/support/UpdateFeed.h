#pragma once

#include <functional>
#include <vector>

class FakeServer;

#include "updates/Updater.h"
#include "updates/UpdaterPrompts.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Updates as the download server publishes them: files, the Ed25519 signature of each
// file, the signed release statement of its version and SHA-256, and the appcast that
// lists them. The key pair is made by the openssl tool at run time, so no key is
// built in and the signatures come from code nobody here wrote.
class UpdateSigner
{
public:
    UpdateSigner();

    // Base64 of the 32 public key bytes, as the build carries it.
    QString publicKey() const { return m_publicKey; }
    // The Base64 signature of `content`.
    QString sign(const QByteArray &content) const;
    // The JSON release statement of `content` as `shortVersion` and `build`.
    static QByteArray statement(const QString &shortVersion, const QString &build,
                                const QByteArray &content);

private:
    QTemporaryDir m_folder;
    QString m_pem;
    QString m_publicKey;
};

// One key for the whole test process.
const UpdateSigner &testUpdateSigner();

struct FeedItem
{
    QString shortVersion;
    QString build;
    QUrl url;
    qint64 length = -1;
    QString fileSignature;
    // Base64 statement and its Base64 signature; empty leaves the attribute out.
    QString release;
    QString releaseSignature;
};

// An item whose every part is genuine for `content` as `shortVersion` and `build`.
FeedItem signedFeedItem(const QString &shortVersion, const QString &build, const QUrl &url,
                        const QByteArray &content);

// The appcast of `items` in this order.
QByteArray appcastOf(const std::vector<FeedItem> &items);

// Recognisable content of about 50 kB.
QByteArray updatePayload(const QByteArray &name);

// Answers as the test sets and counts what the user was shown.
struct ScriptedUpdatePrompts : UpdaterPrompts
{
    bool offerUpdate(const AppcastItem &item, const QString &, Install) override
    {
        offers.append(item.shortVersion);
        return accept;
    }
    void upToDate(const QString &) override {}
    void cannotCheck() override {}
    void failed(const QString &title, const QString &reason) override
    {
        failures.append(title + u' ' + reason);
    }
    bool offerRestart(const QString &) override { return restart; }

    bool accept = false;
    bool restart = false;
    QStringList offers;
    QStringList failures;
};

// Publishes `shortVersion` (build `build`) on `server`: its file at /files/<version> and
// the feed listing it, for either channel. Returns the file's content.
QByteArray publishUpdate(FakeServer &server, const QString &shortVersion, const QString &build);

// Writes a stand-in for the running AppImage in `folder` and returns its path.
QString writeRunningAppImage(const QString &folder);

// Points an application's updater at `server` with the test key, as version 1.0 (build
// 1) running from `appImage`, asking `prompts`, its verified downloads kept in `kept`.
std::function<void(Updater::Dependencies &)> updatesOver(FakeServer &server,
                                                         UpdaterPrompts &prompts,
                                                         const QString &appImage,
                                                         const QString &kept);
