#pragma once

#include "foundation/OrveloError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

// One crash report as the crash-reporting client builds, scrubs and sends it. The
// JSON form (toJson) is the wire format: snake_case keys, absent values and empty
// lists left out. Frames are listed innermost first.

struct CrashFrame
{
    std::optional<QString> fileName;
    std::optional<QString> module;
    std::optional<QString> package;
    std::optional<QString> instructionAddress;
    std::optional<QVariantMap> localVariables;
    bool operator==(const CrashFrame &) const = default;
};

struct CrashStackTrace
{
    QList<CrashFrame> frames;
    bool operator==(const CrashStackTrace &) const = default;
};

struct CrashMechanism
{
    QString type;
    std::optional<QString> description;
    // Texts and arrays of texts survive scrubbing; other values do not.
    QVariantMap data;
    bool operator==(const CrashMechanism &) const = default;
};

struct CrashException
{
    std::optional<QString> type;
    std::optional<QString> value;
    std::optional<QString> module;
    std::optional<CrashMechanism> mechanism;
    std::optional<CrashStackTrace> stackTrace;
    bool operator==(const CrashException &) const = default;
};

struct CrashThread
{
    std::optional<qint64> id;
    std::optional<QString> name;
    bool crashed = false;
    std::optional<CrashStackTrace> stackTrace;
    bool operator==(const CrashThread &) const = default;
};

struct CrashDebugImage
{
    std::optional<QString> type;
    std::optional<QString> codeFile;
    std::optional<QString> imageAddress;
    bool operator==(const CrashDebugImage &) const = default;
};

struct CrashUser
{
    std::optional<QString> id;
    std::optional<QString> userName;
    std::optional<QString> email;
    std::optional<QString> ipAddress;
    bool operator==(const CrashUser &) const = default;
};

struct CrashRequest
{
    std::optional<QString> url;
    std::optional<QString> method;
    QMap<QString, QString> headers;
    bool operator==(const CrashRequest &) const = default;
};

struct CrashBreadcrumb
{
    std::optional<QDateTime> timestamp;
    std::optional<QString> category;
    std::optional<QString> message;
    std::optional<QString> level;
    bool operator==(const CrashBreadcrumb &) const = default;
};

struct CrashMessage
{
    std::optional<QString> formatted;
    std::optional<QString> format; // the template, with parameters
    QStringList parameters;
    bool operator==(const CrashMessage &) const = default;
};

class CrashEventDecodingError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

struct CrashEvent
{
    QString eventId;
    std::optional<QDateTime> timestamp;
    QString platform = QStringLiteral("native");
    QString level = QStringLiteral("fatal");
    std::optional<QString> release;
    std::optional<QString> environment;

    std::optional<CrashUser> user;
    std::optional<CrashRequest> request;
    std::optional<QString> serverName;
    QList<CrashBreadcrumb> breadcrumbs;
    std::optional<QVariantMap> extra;
    QMap<QString, QString> tags;
    std::optional<CrashMessage> message;
    std::optional<QString> transaction;
    // Named dictionaries such as "os", "device" and "culture".
    std::optional<QMap<QString, QVariantMap>> contexts;

    QList<CrashException> exceptions;
    std::optional<CrashStackTrace> stackTrace;
    QList<CrashThread> threads;
    QList<CrashDebugImage> debugImages;

    bool operator==(const CrashEvent &) const = default;

    QByteArray toJson() const;
    // Throws CrashEventDecodingError when `json` is not an event object.
    static CrashEvent fromJson(const QByteArray &json);
};
