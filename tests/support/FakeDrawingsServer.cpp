#include "support/FakeDrawingsServer.h"

#include "drawings/MarkupOutboxRules.h"
#include "foundation/OrveloError.h"
#include "support/Utf8.h"

#include <QTimeZone>
#include <QUuid>

namespace {

const QString sheetPrefix = QStringLiteral("/api/v1/doc_control/sheet/");
const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Server times count milliseconds from here, one per change.
QDateTime epoch()
{
    return QDateTime(QDate(2026, 5, 1), QTime(10, 0), QTimeZone::utc());
}

QByteArray encoded(const JsonObject &object)
{
    return JsonValue(object).data();
}

FakeServer::Response message(int status, const QString &text)
{
    return FakeServer::Response::json(encoded({{s("message"), text}}), status);
}

std::optional<QString> text(const JsonObject &object, const char *key)
{
    const auto it = object.constFind(QString::fromUtf8(key));
    if (it == object.cend() || !it->string())
        return std::nullopt;
    return *it->string();
}

bool onlyKeys(const JsonObject &object, const QStringList &allowed)
{
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (!allowed.contains(it.key()))
            return false;
    }
    return true;
}

QString opUuid(const JsonObject &op)
{
    if (text(op, "op") == s("create")) {
        const JsonValue object = op.value(s("object"));
        return object.object() ? text(*object.object(), "id").value_or(QString()) : QString();
    }
    return text(op, "uuid").value_or(QString());
}

JsonObject result(const QString &uuid, const char *status)
{
    return {{s("uuid"), uuid}, {s("status"), QString::fromUtf8(status)}};
}

} // namespace

FakeDrawingsServer::FakeDrawingsServer()
{
    m_http.onPrefix({}, sheetPrefix, [this](const FakeServer::Request &request) { return handle(request); });
}

void FakeDrawingsServer::failNext(Fault fault, int times, Calls calls)
{
    m_faults.append({fault, calls, times, {}});
}

void FakeDrawingsServer::answerNext(const FakeServer::Response &response, int times, Calls calls)
{
    m_faults.append({std::nullopt, calls, times, response});
}

void FakeDrawingsServer::refuseMarkup(const QString &uuid, const QString &message)
{
    m_refused.insert(uuid, message);
}

std::shared_ptr<FakeServer::Latch> FakeDrawingsServer::stallPushes()
{
    m_stall = std::make_shared<FakeServer::Latch>();
    return m_stall;
}

QString FakeDrawingsServer::serverTime() const
{
    return epoch().addMSecs(m_now).toString(timeFormat);
}

std::optional<qint64> FakeDrawingsServer::cursorTime(const QString &cursor) const
{
    QDateTime when = QDateTime::fromString(cursor, timeFormat);
    if (!when.isValid())
        return std::nullopt;
    when.setTimeZone(QTimeZone::utc());
    const qint64 time = epoch().msecsTo(when);
    if (time < 0 || time > m_now)
        return std::nullopt;
    return time;
}

void FakeDrawingsServer::replaceRevision(qint64 old, qint64 current, bool carry)
{
    Sheet &from = m_sheets[old];
    from.replacedBy = current;
    if (!carry)
        return;
    const qint64 when = tick();
    Sheet &to = m_sheets[current];
    for (const QString &uuid : std::as_const(from.order)) {
        const QString copy = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Stored stored;
        stored.content = from.markups.value(uuid).content;
        stored.content.insert(s("id"), copy);
        stored.changedAt = when;
        stored.carried = true;
        to.order.append(copy);
        to.markups.insert(copy, stored);
        from.carried.insert(uuid, copy);
    }
}

std::optional<QString> FakeDrawingsServer::carriedTo(qint64 old, const QString &uuid) const
{
    const Sheet sheet = m_sheets.value(old);
    if (!sheet.carried.contains(uuid))
        return std::nullopt;
    return sheet.carried.value(uuid);
}

QString FakeDrawingsServer::addMarkup(qint64 sheet, const JsonObject &content, const QString &uuid)
{
    const QString id = uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : uuid;
    Stored stored;
    stored.content = MarkupOutboxRules::clean(content, id);
    stored.changedAt = tick();
    Sheet &target = m_sheets[sheet];
    target.order.append(id);
    target.markups.insert(id, stored);
    return id;
}

bool FakeDrawingsServer::editMarkup(qint64 sheet, const QString &uuid, const JsonObject &content)
{
    Sheet &target = m_sheets[sheet];
    if (!target.markups.contains(uuid))
        return false;
    Stored &stored = target.markups[uuid];
    stored.content = MarkupOutboxRules::clean(content, uuid);
    stored.writeVersion += 1;
    stored.changedAt = tick();
    return true;
}

bool FakeDrawingsServer::deleteMarkup(qint64 sheet, const QString &uuid)
{
    Sheet &target = m_sheets[sheet];
    if (!target.markups.remove(uuid))
        return false;
    target.order.removeAll(uuid);
    target.deleted.append({uuid, tick()});
    return true;
}

JsonObject FakeDrawingsServer::serverObject(const QString &uuid, const Stored &stored) const
{
    JsonObject object = stored.content;
    object.insert(s("id"), uuid);
    object.insert(s("write_version"), stored.writeVersion);
    object.insert(s("author_name"), s("Site Engineer"));
    object.insert(s("comment_count"), qint64(stored.comments.size()));
    if (stored.carried)
        object.insert(s("carried"), true);
    return object;
}

std::optional<JsonObject> FakeDrawingsServer::markup(qint64 sheet, const QString &uuid) const
{
    const auto found = m_sheets.constFind(sheet);
    if (found == m_sheets.cend() || !found->markups.contains(uuid))
        return std::nullopt;
    return serverObject(uuid, found->markups.value(uuid));
}

QList<JsonObject> FakeDrawingsServer::markups(qint64 sheet) const
{
    QList<JsonObject> all;
    const Sheet found = m_sheets.value(sheet);
    for (const QString &uuid : found.order)
        all.append(serverObject(uuid, found.markups.value(uuid)));
    return all;
}

std::optional<qint64> FakeDrawingsServer::writeVersion(qint64 sheet, const QString &uuid) const
{
    const Sheet found = m_sheets.value(sheet);
    if (!found.markups.contains(uuid))
        return std::nullopt;
    return found.markups.value(uuid).writeVersion;
}

QStringList FakeDrawingsServer::comments(qint64 sheet, const QString &uuid) const
{
    return m_sheets.value(sheet).markups.value(uuid).comments;
}

std::optional<FakeDrawingsServer::PlannedFault> FakeDrawingsServer::takeFault(Calls calls)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        PlannedFault &planned = m_faults[i];
        if (planned.calls != Calls::Any && planned.calls != calls)
            continue;
        const PlannedFault taken = planned;
        if (planned.remaining > 0 && --planned.remaining == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

FakeServer::Response FakeDrawingsServer::refuse(int status, const QString &protocolError)
{
    m_protocolErrors.append(protocolError);
    return message(status, protocolError);
}

FakeServer::Response FakeDrawingsServer::handle(const FakeServer::Request &request)
{
    // "<sheet>/markups", "<sheet>/screen" and "<sheet>" below the sheet prefix.
    const QString rest = request.path.mid(sheetPrefix.size());
    const QStringList parts = rest.split(u'/');
    bool numeric = false;
    const qint64 sheet = parts.value(0).toLongLong(&numeric);
    const bool isScreen = parts.size() == 2 && parts[1] == u"screen";
    if (numeric && (parts.size() == 1 || isScreen)) {
        if (request.method != "GET")
            return refuse(405, s("Method not allowed on ") + request.path);
        if (isScreen)
            return m_screens.contains(sheet)
                       ? FakeServer::Response::json(encoded(m_screens.value(sheet)))
                       : message(404, s("Sheet revision not found"));
        return m_records.contains(sheet) ? FakeServer::Response::json(m_records.value(sheet).data())
                                         : message(404, s("Sheet revision not found"));
    }
    if (parts.size() != 2 || !numeric || parts[1] != u"markups")
        return refuse(404, s("No such drawings path: ") + request.path);

    const bool isPush = request.method == "POST";
    if (!isPush && request.method != "GET")
        return refuse(405, s("Method not allowed on ") + request.path);

    const std::optional<PlannedFault> planned = takeFault(isPush ? Calls::Push : Calls::Pull);
    if (planned && !planned->fault)
        return planned->answer;
    const std::optional<Fault> fault = planned ? planned->fault : std::nullopt;
    if (fault) {
        switch (*fault) {
        case Fault::Unauthorized:
            return message(401, s("Invalid API key"));
        case Fault::NotFound:
            return message(404, s("Sheet revision not found"));
        case Fault::Unprocessable:
            return message(422, s("The request could not be processed"));
        case Fault::ServerError:
            return FakeServer::Response::json({}, 500);
        case Fault::BadGateway: {
            FakeServer::Response page;
            page.status = 502;
            page.contentType = "text/html";
            page.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
            return page;
        }
        case Fault::Drop:
            return FakeServer::Response::dropped();
        case Fault::DropAfterWrite:
            break;
        }
    }

    const QByteArray authorization = request.headers.value("authorization");
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
        return message(401, s("Missing API key"));
    if (m_apiKey && authorization.mid(7) != m_apiKey->toUtf8())
        return message(401, s("Invalid API key"));
    if (m_missingSheets.contains(sheet))
        return message(404, s("Sheet revision not found"));

    FakeServer::Response response = isPush ? handlePush(sheet, request) : handlePull(sheet, request);
    if (fault == Fault::DropAfterWrite)
        return FakeServer::Response::dropped();
    if (isPush && m_stall)
        response.after = m_stall;
    return response;
}

FakeServer::Response FakeDrawingsServer::handlePush(qint64 sheet, const FakeServer::Request &request)
{
    if (!request.headers.value("content-type").startsWith("application/json"))
        return refuse(400, s("A push must be sent as application/json"));
    std::optional<JsonValue> body;
    try {
        body = JsonValue::parse(request.body);
    } catch (const OrveloError &) {
        return refuse(400, s("A push body that is not JSON"));
    }
    const JsonObject *fields = body->object();
    if (!fields || fields->size() != 3 || !fields->value(s("ops")).array() ||
        !text(*fields, "client_id") || !text(*fields, "device_id"))
        return refuse(400, s("A push body needs exactly ops, client_id and device_id: ") +
                               body->text());
    m_pushBodies.append(*fields);

    const JsonArray ops = *fields->value(s("ops")).array();
    for (const JsonValue &op : ops) {
        const QString uuid = op.object() ? opUuid(*op.object()) : QString();
        if (m_refused.contains(uuid))
            return message(422, m_refused.value(uuid));
    }

    JsonArray results;
    for (const JsonValue &op : ops) {
        if (!op.object()) {
            m_protocolErrors.append(s("An op that is not an object"));
            results.append(JsonObject{{s("status"), s("error")}, {s("message"), s("Not an op")}});
            continue;
        }
        results.append(applyOp(sheet, *op.object()));
    }
    return FakeServer::Response::json(encoded({{s("results"), results}}));
}

JsonObject FakeDrawingsServer::supersededResult(const Sheet &sheet, const QString &uuid) const
{
    JsonObject answer = result(uuid, "superseded");
    answer.insert(s("current_sheet_revision_id"), *sheet.replacedBy);
    answer.insert(s("reason"), s("sheet_revision_replaced"));
    answer.insert(s("message"), s("This sheet has a newer revision."));
    if (sheet.carried.contains(uuid)) {
        const QString copy = sheet.carried.value(uuid);
        const Stored carried = m_sheets.value(*sheet.replacedBy).markups.value(copy);
        answer.insert(s("carried_to"), JsonObject{{s("uuid"), copy},
                                                  {s("write_version"), carried.writeVersion},
                                                  {s("markup"), serverObject(copy, carried)}});
    }
    return answer;
}

JsonObject FakeDrawingsServer::applyOp(qint64 sheetId, const JsonObject &op)
{
    const QString kind = text(op, "op").value_or(QString());
    const QString uuid = opUuid(op);
    const auto badOp = [&](const QString &why) {
        m_protocolErrors.append(why + s(": ") + JsonValue(op).text());
        JsonObject answer = result(uuid, "error");
        answer.insert(s("message"), why);
        return answer;
    };
    if (uuid.isEmpty())
        return badOp(s("An op without a markup uuid"));

    const QStringList retarget{s("retarget_from_sheet_revision_id")};
    if (kind == u"create") {
        if (!onlyKeys(op, QStringList{s("op"), s("object"), s("carried_from_uuid"), s("comment")} + retarget))
            return badOp(s("A create with unknown keys"));
    } else if (kind == u"update") {
        if (!onlyKeys(op, QStringList{s("op"), s("uuid"), s("write_version"), s("object")} + retarget) ||
            !op.value(s("object")).object())
            return badOp(s("An update needs an object"));
    } else if (kind == u"delete") {
        if (!onlyKeys(op, QStringList{s("op"), s("uuid"), s("write_version")} + retarget))
            return badOp(s("A delete with unknown keys"));
    } else if (kind == u"comment") {
        if (!onlyKeys(op, {s("op"), s("uuid"), s("comment_uuid"), s("body")}) || !text(op, "body"))
            return badOp(s("A comment needs uuid, comment_uuid and body"));
    } else {
        return badOp(s("An op of unknown kind"));
    }
    std::optional<qint64> base;
    if (kind == u"update" || kind == u"delete") {
        base = op.value(s("write_version")).intValue();
        if (!base)
            return badOp(s("An op without an integral write_version"));
    }
    if (const JsonValue object = op.value(s("object")); object.object()) {
        for (auto it = object.object()->cbegin(); it != object.object()->cend(); ++it) {
            if (MarkupOutboxRules::metaKeys().contains(it.key()) || it.key() == u"pending_comment")
                return badOp(s("An object carrying the key ") + it.key());
        }
        if (text(*object.object(), "id") != uuid)
            return badOp(s("An object whose id is not the op's uuid"));
    }

    Sheet &sheet = m_sheets[sheetId];
    if (sheet.replacedBy)
        return supersededResult(sheet, uuid);

    const auto current = [&](const char *status) {
        JsonObject answer = result(uuid, status);
        const Stored stored = sheet.markups.value(uuid);
        answer.insert(s("markup"), serverObject(uuid, stored));
        answer.insert(s("write_version"), stored.writeVersion);
        return answer;
    };
    const bool exists = sheet.markups.contains(uuid);
    const bool wasDeleted = std::any_of(sheet.deleted.cbegin(), sheet.deleted.cend(),
                                        [&](const auto &gone) { return gone.first == uuid; });

    if (kind == u"create") {
        if (exists)
            return current("ok"); // the same create again: already made
        if (wasDeleted) {
            JsonObject answer = result(uuid, "gone");
            answer.insert(s("message"), s("The markup was deleted."));
            return answer;
        }
        Stored stored;
        stored.content = *op.value(s("object")).object();
        stored.changedAt = tick();
        if (const std::optional<QString> comment = text(op, "comment"); comment && !comment->isEmpty())
            stored.comments.append(*comment);
        sheet.order.append(uuid);
        sheet.markups.insert(uuid, stored);
        m_creates[uuid] += 1;
        return current("ok");
    }

    if (!exists) {
        JsonObject answer = result(uuid, "gone");
        answer.insert(s("message"), s("The markup was deleted."));
        return answer;
    }
    Stored &stored = sheet.markups[uuid];

    if (kind == u"comment") {
        const JsonValue commentUuid = op.value(s("comment_uuid"));
        const QString key = commentUuid.string() ? *commentUuid.string() : QString();
        if (key.isEmpty() || !stored.commentUuids.contains(key)) {
            stored.comments.append(*text(op, "body"));
            if (!key.isEmpty())
                stored.commentUuids.insert(key);
            stored.changedAt = tick();
        }
        return current("ok");
    }

    if (*base != stored.writeVersion) {
        JsonObject answer = current("conflict");
        answer.insert(s("message"), s("Someone else changed this markup."));
        return answer;
    }
    if (kind == u"update") {
        stored.content = *op.value(s("object")).object();
        stored.writeVersion += 1;
        stored.changedAt = tick();
        return current("ok");
    }
    // delete
    const qint64 version = stored.writeVersion;
    sheet.markups.remove(uuid);
    sheet.order.removeAll(uuid);
    sheet.deleted.append({uuid, tick()});
    JsonObject answer = result(uuid, "ok");
    answer.insert(s("write_version"), version);
    return answer;
}

FakeServer::Response FakeDrawingsServer::handlePull(qint64 sheetId, const FakeServer::Request &request)
{
    const QUrlQuery &query = request.query;
    if (query.queryItemValue(s("contract_version")) != u"2")
        return refuse(400, s("A pull without contract_version=2"));
    ++m_pulls;
    const Sheet sheet = m_sheets.value(sheetId);

    JsonArray all;
    for (const QString &uuid : sheet.order)
        all.append(serverObject(uuid, sheet.markups.value(uuid)));

    JsonObject answer{{s("server_time"), serverTime()}};
    if (query.hasQueryItem(s("offset"))) {
        bool offsetOk = false;
        bool limitOk = false;
        const qint64 offset = query.queryItemValue(s("offset")).toLongLong(&offsetOk);
        const qint64 limit = query.queryItemValue(s("limit")).toLongLong(&limitOk);
        if (!offsetOk || !limitOk || offset < 0 || limit <= 0 || limit > 5000)
            return refuse(400, s("A page needs an offset and a limit of 1 to 5000: ") +
                                   query.toString());
        answer.insert(s("markups"), all.mid(offset, std::min<qint64>(limit, m_maxPageSize)));
        answer.insert(s("total"), qint64(all.size()));
        return FakeServer::Response::json(encoded(answer));
    }

    if (!query.hasQueryItem(s("since"))) {
        answer.insert(s("markups"), all);
        answer.insert(s("total"), qint64(all.size()));
        return FakeServer::Response::json(encoded(answer));
    }

    const QString cursor = query.queryItemValue(s("since"), QUrl::FullyDecoded);
    const std::optional<qint64> since = cursorTime(cursor);
    const bool forgotten = m_resetNext.remove(sheetId);
    if (!since || forgotten) {
        // A cursor this server never gave, or one it has forgotten: start over.
        answer.insert(s("markups"), all);
        answer.insert(s("deleted"), JsonArray{});
        answer.insert(s("reset"), true);
        return FakeServer::Response::json(encoded(answer));
    }
    JsonArray changed;
    for (const QString &uuid : sheet.order) {
        const Stored stored = sheet.markups.value(uuid);
        if (stored.changedAt > *since)
            changed.append(serverObject(uuid, stored));
    }
    JsonArray deleted;
    for (const auto &[uuid, when] : sheet.deleted) {
        if (when > *since)
            deleted.append(uuid);
    }
    answer.insert(s("markups"), changed);
    answer.insert(s("deleted"), deleted);
    return FakeServer::Response::json(encoded(answer));
}
