#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// SOPs recorded in the browser, handed over as push folders: the host writes one PNG
// per shot into "<tours root>/incoming/<pushId>/originals" while the recording runs
// and "metadata.json" at its end, then tells the GUI where the folder is. The steps
// in the finalize message are authoritative; step messages only bring images in.
// Lives on the host's main thread; one message at a time.
class ExtensionPushFolders
{
public:
    struct Dependencies
    {
        // Posts a cross-process notification ("com.orvelo.capture.tourPushReady").
        std::function<void(const QString &name, const QVariantMap &userInfo)> post;
        // Where push folders go; empty: PushDirLocation::incomingDirectory().
        QString incomingDirectory;
    };

    explicit ExtensionPushFolders(Dependencies dependencies);

    // Each handles one message of its type and yields the answer for the extension,
    // or nothing when that message gets none. The message is copied before the first
    // suspension.
    QCoro::Task<std::optional<QJsonObject>> begin(const QJsonObject &message);
    QCoro::Task<std::optional<QJsonObject>> step(const QJsonObject &message);
    QCoro::Task<std::optional<QJsonObject>> shotUpdate(const QJsonObject &message);
    QCoro::Task<std::optional<QJsonObject>> finalize(const QJsonObject &message);

private:
    Dependencies m_deps;
    QHash<QString, QString> m_activePushDirs;
    QHash<QString, QSet<QString>> m_writtenShots;
};
