#include "shell/CrashEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Encoding

void put(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

QJsonObject encodeTextMap(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject encode(const CrashStackTrace &trace)
{
    QJsonArray frames;
    for (const CrashFrame &frame : trace.frames) {
        QJsonObject object;
        put(object, "filename", frame.fileName);
        put(object, "module", frame.module);
        put(object, "package", frame.package);
        put(object, "instruction_addr", frame.instructionAddress);
        if (frame.localVariables)
            object.insert(QLatin1String("vars"), QJsonObject::fromVariantMap(*frame.localVariables));
        frames.append(object);
    }
    return QJsonObject{{QLatin1String("frames"), frames}};
}

void put(QJsonObject &object, const char *key, const std::optional<CrashStackTrace> &trace)
{
    if (trace)
        object.insert(QLatin1String(key), encode(*trace));
}

template<typename T, typename Encode>
void putList(QJsonObject &object, const char *key, const QList<T> &items, Encode encodeItem)
{
    if (items.isEmpty())
        return;
    QJsonArray array;
    for (const T &item : items)
        array.append(encodeItem(item));
    object.insert(QLatin1String(key), array);
}

QString isoText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Decoding: lenient about absent keys, strict about types.

[[noreturn]] void fail(const QString &path, const char *expected)
{
    throw CrashEventDecodingError(
        QStringLiteral("The crash event's \"%1\" is not %2.").arg(path, QLatin1String(expected)));
}

std::optional<QString> text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(QLatin1String(key), "a text");
    return value.toString();
}

QJsonObject objectAt(const QJsonValue &value, const char *key)
{
    if (!value.isObject())
        fail(QLatin1String(key), "an object");
    return value.toObject();
}

QJsonArray arrayAt(const QJsonObject &parent, const char *key)
{
    const QJsonValue value = parent.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        fail(QLatin1String(key), "an array");
    return value.toArray();
}

bool has(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return !value.isUndefined() && !value.isNull();
}

QMap<QString, QString> textMap(const QJsonObject &parent, const char *key)
{
    QMap<QString, QString> map;
    if (!has(parent, key))
        return map;
    const QJsonObject entries = objectAt(parent.value(QLatin1String(key)), key);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString())
            fail(QLatin1String(key) + u'.' + it.key(), "a text");
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

std::optional<QDateTime> dateTime(const QJsonObject &object, const char *key)
{
    const std::optional<QString> value = text(object, key);
    if (!value)
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*value, Qt::ISODateWithMs);
    if (!parsed.isValid())
        fail(QLatin1String(key), "a date");
    return parsed;
}

std::optional<CrashStackTrace> stackTraceAt(const QJsonObject &parent, const char *key)
{
    if (!has(parent, key))
        return std::nullopt;
    CrashStackTrace trace;
    for (const QJsonValue &value : arrayAt(objectAt(parent.value(QLatin1String(key)), key), "frames")) {
        const QJsonObject frame = objectAt(value, "frames");
        CrashFrame decoded;
        decoded.fileName = text(frame, "filename");
        decoded.module = text(frame, "module");
        decoded.package = text(frame, "package");
        decoded.instructionAddress = text(frame, "instruction_addr");
        if (has(frame, "vars"))
            decoded.localVariables = objectAt(frame.value(QLatin1String("vars")), "vars").toVariantMap();
        trace.frames.append(decoded);
    }
    return trace;
}

} // namespace

QByteArray CrashEvent::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("event_id"), eventId);
    if (timestamp)
        json.insert(QLatin1String("timestamp"), isoText(*timestamp));
    json.insert(QLatin1String("platform"), platform);
    json.insert(QLatin1String("level"), level);
    put(json, "release", release);
    put(json, "environment", environment);

    if (user) {
        QJsonObject object;
        put(object, "id", user->id);
        put(object, "username", user->userName);
        put(object, "email", user->email);
        put(object, "ip_address", user->ipAddress);
        json.insert(QLatin1String("user"), object);
    }
    if (request) {
        QJsonObject object;
        put(object, "url", request->url);
        put(object, "method", request->method);
        if (!request->headers.isEmpty())
            object.insert(QLatin1String("headers"), encodeTextMap(request->headers));
        json.insert(QLatin1String("request"), object);
    }
    put(json, "server_name", serverName);
    putList(json, "breadcrumbs", breadcrumbs, [](const CrashBreadcrumb &crumb) {
        QJsonObject object;
        if (crumb.timestamp)
            object.insert(QLatin1String("timestamp"), isoText(*crumb.timestamp));
        put(object, "category", crumb.category);
        put(object, "message", crumb.message);
        put(object, "level", crumb.level);
        return object;
    });
    if (extra)
        json.insert(QLatin1String("extra"), QJsonObject::fromVariantMap(*extra));
    if (!tags.isEmpty())
        json.insert(QLatin1String("tags"), encodeTextMap(tags));
    if (message) {
        QJsonObject object;
        put(object, "formatted", message->formatted);
        put(object, "message", message->format);
        if (!message->parameters.isEmpty())
            object.insert(QLatin1String("params"), QJsonArray::fromStringList(message->parameters));
        json.insert(QLatin1String("message"), object);
    }
    put(json, "transaction", transaction);
    if (contexts) {
        QJsonObject object;
        for (auto it = contexts->cbegin(); it != contexts->cend(); ++it)
            object.insert(it.key(), QJsonObject::fromVariantMap(it.value()));
        json.insert(QLatin1String("contexts"), object);
    }

    putList(json, "exceptions", exceptions, [](const CrashException &exception) {
        QJsonObject object;
        put(object, "type", exception.type);
        put(object, "value", exception.value);
        put(object, "module", exception.module);
        if (exception.mechanism) {
            QJsonObject mechanism{{QLatin1String("type"), exception.mechanism->type}};
            put(mechanism, "description", exception.mechanism->description);
            if (!exception.mechanism->data.isEmpty())
                mechanism.insert(QLatin1String("data"),
                                 QJsonObject::fromVariantMap(exception.mechanism->data));
            object.insert(QLatin1String("mechanism"), mechanism);
        }
        put(object, "stacktrace", exception.stackTrace);
        return object;
    });
    put(json, "stacktrace", stackTrace);
    putList(json, "threads", threads, [](const CrashThread &thread) {
        QJsonObject object;
        if (thread.id)
            object.insert(QLatin1String("id"), double(*thread.id));
        put(object, "name", thread.name);
        object.insert(QLatin1String("crashed"), thread.crashed);
        put(object, "stacktrace", thread.stackTrace);
        return object;
    });
    putList(json, "debug_images", debugImages, [](const CrashDebugImage &image) {
        QJsonObject object;
        put(object, "type", image.type);
        put(object, "code_file", image.codeFile);
        put(object, "image_addr", image.imageAddress);
        return object;
    });
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

CrashEvent CrashEvent::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CrashEventDecodingError(QStringLiteral("The crash event is not a JSON object."));
    const QJsonObject root = document.object();

    CrashEvent event;
    event.eventId = text(root, "event_id").value_or(QString());
    event.timestamp = dateTime(root, "timestamp");
    event.platform = text(root, "platform").value_or(event.platform);
    event.level = text(root, "level").value_or(event.level);
    event.release = text(root, "release");
    event.environment = text(root, "environment");

    if (has(root, "user")) {
        const QJsonObject user = objectAt(root.value(QLatin1String("user")), "user");
        event.user = CrashUser{text(user, "id"), text(user, "username"), text(user, "email"),
                               text(user, "ip_address")};
    }
    if (has(root, "request")) {
        const QJsonObject request = objectAt(root.value(QLatin1String("request")), "request");
        event.request = CrashRequest{text(request, "url"), text(request, "method"),
                                     textMap(request, "headers")};
    }
    event.serverName = text(root, "server_name");
    for (const QJsonValue &value : arrayAt(root, "breadcrumbs")) {
        const QJsonObject crumb = objectAt(value, "breadcrumbs");
        event.breadcrumbs.append({dateTime(crumb, "timestamp"), text(crumb, "category"),
                                  text(crumb, "message"), text(crumb, "level")});
    }
    if (has(root, "extra"))
        event.extra = objectAt(root.value(QLatin1String("extra")), "extra").toVariantMap();
    event.tags = textMap(root, "tags");
    if (has(root, "message")) {
        const QJsonObject message = objectAt(root.value(QLatin1String("message")), "message");
        CrashMessage decoded{text(message, "formatted"), text(message, "message"), {}};
        for (const QJsonValue &parameter : arrayAt(message, "params"))
            decoded.parameters.append(parameter.toString());
        event.message = decoded;
    }
    event.transaction = text(root, "transaction");
    if (has(root, "contexts")) {
        QMap<QString, QVariantMap> contexts;
        const QJsonObject all = objectAt(root.value(QLatin1String("contexts")), "contexts");
        for (auto it = all.begin(); it != all.end(); ++it)
            contexts.insert(it.key(), objectAt(it.value(), "contexts").toVariantMap());
        event.contexts = contexts;
    }

    for (const QJsonValue &value : arrayAt(root, "exceptions")) {
        const QJsonObject exception = objectAt(value, "exceptions");
        CrashException decoded{text(exception, "type"), text(exception, "value"),
                               text(exception, "module"), std::nullopt,
                               stackTraceAt(exception, "stacktrace")};
        if (has(exception, "mechanism")) {
            const QJsonObject mechanism =
                objectAt(exception.value(QLatin1String("mechanism")), "mechanism");
            decoded.mechanism = CrashMechanism{
                text(mechanism, "type").value_or(QString()), text(mechanism, "description"),
                has(mechanism, "data")
                    ? objectAt(mechanism.value(QLatin1String("data")), "data").toVariantMap()
                    : QVariantMap()};
        }
        event.exceptions.append(decoded);
    }
    event.stackTrace = stackTraceAt(root, "stacktrace");
    for (const QJsonValue &value : arrayAt(root, "threads")) {
        const QJsonObject thread = objectAt(value, "threads");
        CrashThread decoded;
        if (has(thread, "id"))
            decoded.id = qint64(thread.value(QLatin1String("id")).toDouble());
        decoded.name = text(thread, "name");
        decoded.crashed = thread.value(QLatin1String("crashed")).toBool();
        decoded.stackTrace = stackTraceAt(thread, "stacktrace");
        event.threads.append(decoded);
    }
    for (const QJsonValue &value : arrayAt(root, "debug_images")) {
        const QJsonObject image = objectAt(value, "debug_images");
        event.debugImages.append(
            {text(image, "type"), text(image, "code_file"), text(image, "image_addr")});
    }
    return event;
}
