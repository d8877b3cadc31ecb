#pragma once

#include "foundation/OrveloError.h"

#include <vector>

#include <QString>
#include <QUrl>

// The update feed: RSS 2.0 with our own elements in `Appcast::xmlNamespace`. Per
// <item>:
//
//   <title>…</title>
//   <orvelo:version>212</orvelo:version>               build number
//   <orvelo:shortVersion>2.7.0</orvelo:shortVersion>   version the user sees
//   <description>…</description>                       release notes, plain text
//   <enclosure url="https://…" length="1234" type="application/octet-stream"
//              orvelo:ed25519Signature="<Base64 of 64 bytes>"
//              orvelo:release="<Base64 statement>" orvelo:releaseSignature="<Base64>"/>
//
// An item without a short version, an enclosure address or a signature is left out;
// the rest of the feed still counts. The release statement (ReleaseStatement.h) binds
// the version to the file; the updater refuses an item without one.
struct AppcastItem
{
    QString title;
    QString version;
    QString shortVersion;
    QString releaseNotes;
    QUrl url;
    // Declared size in bytes; -1 when absent or unreadable.
    qint64 length = -1;
    QString signature;
    // The Base64 release statement and its Base64 signature, as the feed has them.
    QString release;
    QString releaseSignature;
};

class AppcastError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

namespace Appcast {

inline const QString xmlNamespace = QStringLiteral("https://www.orvelo.com/xml-namespaces/updates");
// Feeds above this size are refused before they are parsed.
constexpr qint64 maxFeedBytes = 1 << 20;

// The items of the feed in document order. Throws AppcastError when the text is not
// well-formed XML or not an RSS feed.
std::vector<AppcastItem> parse(const QByteArray &xml);

// Compares dotted versions numerically component by component ("1.10" is above
// "1.9", "1.2" equals "1.2.0"); a component's leading digits count, anything after them
// is ignored. Negative, zero or positive like strcmp.
int compareVersions(const QString &a, const QString &b);

// An item against the running application: the short version first, then the build.
int compareToRunning(const AppcastItem &item, const QString &runningShortVersion,
                     const QString &runningBuild);

} // namespace Appcast
