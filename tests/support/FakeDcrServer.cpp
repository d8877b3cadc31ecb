#include "support/FakeDcrServer.h"

#include "support/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString root = QStringLiteral("/api/v1/orvelo_capture/daily_report/");

FakeServer::Response answer(const QJsonObject &object, int status = 200)
{
    return FakeServer::Response::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

// Odoo's empty text.
QJsonValue textOrFalse(const QString &text)
{
    return text.isEmpty() ? QJsonValue(false) : QJsonValue(text);
}

QJsonValue textOrFalse(const std::optional<QString> &text)
{
    return text ? textOrFalse(*text) : QJsonValue(false);
}

std::optional<qint64> integer(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(s(key));
    if (!value.isDouble())
        return std::nullopt;
    return qint64(value.toDouble());
}

std::optional<QString> text(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(s(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

FakeDcrServer::FakeDcrServer()
{
    m_http.onPrefix({}, root,
                    [this](const FakeServer::Request &request) { return handle(request); });
}

void FakeDcrServer::addSite(qint64 id, const QString &name)
{
    m_sites.append({id, name, std::nullopt});
}

void FakeDcrServer::addCategory(qint64 id, const QString &name, std::optional<qint64> parentId)
{
    m_categories.append({id, name, parentId});
}

qint64 FakeDcrServer::addReport(qint64 siteId, const QString &date, const QString &state)
{
    m_reports.append({++m_nextId, siteId, date, state});
    return m_nextId;
}

qint64 FakeDcrServer::addLine(Line line)
{
    line.id = ++m_nextId;
    m_lines.append(line);
    return line.id;
}

void FakeDcrServer::answerNext(Call call, int status, int times, const QString &message)
{
    m_planned.append({call, times, answer({{s("message"), message}}, status), false});
}

void FakeDcrServer::answerNext(Call call, int status, ErrorBody body, const QString &text,
                               int times)
{
    FakeServer::Response response;
    response.status = status;
    switch (body) {
    case ErrorBody::Message:
        response = answer({{s("message"), text}}, status);
        break;
    case ErrorBody::Error:
        response = answer({{s("error"), text}}, status);
        break;
    case ErrorBody::Html:
        response.contentType = "text/html";
        response.body = "<html><body><h1>" + text.toHtmlEscaped().toUtf8() + "</h1></body></html>";
        break;
    case ErrorBody::Empty:
        break;
    }
    m_planned.append({call, times, response, false});
}

void FakeDcrServer::dropNext(Call call, bool afterWork, int times)
{
    m_planned.append({call, times, FakeServer::Response::dropped(), afterWork});
}

std::shared_ptr<FakeServer::Latch> FakeDcrServer::holdAnswers(Call call)
{
    auto latch = std::make_shared<FakeServer::Latch>();
    m_latches.append({call, latch});
    return latch;
}

int FakeDcrServer::reportCount(qint64 siteId, const QString &date) const
{
    return int(std::count_if(m_reports.cbegin(), m_reports.cend(), [&](const Report &report) {
        return report.siteId == siteId && report.date == date;
    }));
}

std::optional<FakeDcrServer::Report> FakeDcrServer::report(qint64 id) const
{
    for (const Report &report : m_reports) {
        if (report.id == id)
            return report;
    }
    return std::nullopt;
}

QList<FakeDcrServer::Line> FakeDcrServer::lines(qint64 reportId) const
{
    QList<Line> found;
    for (const Line &line : m_lines) {
        if (line.reportId == reportId)
            found.append(line);
    }
    return found;
}

std::optional<FakeDcrServer::Line> FakeDcrServer::line(qint64 id) const
{
    for (const Line &line : m_lines) {
        if (line.id == id)
            return line;
    }
    return std::nullopt;
}

QList<QJsonObject> FakeDcrServer::bodies(Call call) const
{
    QList<QJsonObject> found;
    for (const auto &body : m_bodies) {
        if (body.first == call)
            found.append(body.second);
    }
    return found;
}

std::optional<FakeDcrServer::Planned> FakeDcrServer::takePlanned(Call call)
{
    for (qsizetype i = 0; i < m_planned.size(); ++i) {
        Planned &planned = m_planned[i];
        if (planned.call != call && planned.call != Call::Any)
            continue;
        const Planned taken = planned;
        if (--planned.remaining == 0)
            m_planned.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

FakeServer::Response FakeDcrServer::handle(const FakeServer::Request &request)
{
    const QString path = request.path.mid(root.size());
    const QByteArray method = request.method;
    std::optional<Call> call;
    if (method == "GET" && path == u"context")
        call = Call::Context;
    else if (method == "GET" && path == u"today")
        call = Call::Today;
    else if (method == "POST" && path == u"detail/create")
        call = Call::Create;
    else if (method == "POST" && path == u"line/add")
        call = Call::LineAdd;
    else if (method == "POST" && path == u"line/update")
        call = Call::LineUpdate;
    else if (method == "POST" && path == u"photo")
        call = Call::Photo;
    else if (method == "POST" && path == u"submit")
        call = Call::Submit;
    if (!call)
        return refuse(404, s("No such route: ") + QString::fromLatin1(method) + u' ' + path, true);
    m_calls.append(*call);

    QJsonObject body;
    if (method == "POST") {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return refuse(400, s("The body is no JSON object"), true);
        body = document.object();
    }

    const std::optional<Planned> planned = takePlanned(*call);
    if (planned && !planned->work)
        return planned->answer;
    FakeServer::Response response = work(*call, request, body);
    if (planned)
        return planned->answer;
    for (const auto &latch : m_latches) {
        if (latch.first == *call || latch.first == Call::Any)
            response.after = latch.second;
    }
    return response;
}

FakeServer::Response FakeDcrServer::work(Call call, const FakeServer::Request &request,
                                         const QJsonObject &body)
{
    if (call != Call::Context && call != Call::Today)
        m_bodies.append({call, body});
    switch (call) {
    case Call::Context:
        return context();
    case Call::Today:
        return today(request);
    case Call::Create:
        return create(body);
    case Call::LineAdd:
        return addLineCall(body);
    case Call::LineUpdate:
        return updateLine(body);
    case Call::Photo:
        return photo(body);
    case Call::Submit:
        return submit(body);
    case Call::Any:
        break;
    }
    return refuse(404, s("No such call"), true);
}

FakeServer::Response FakeDcrServer::refuse(int status, const QString &message, bool protocolError)
{
    if (protocolError)
        m_protocolErrors.append(message);
    return answer({{s("message"), message}}, status);
}

QJsonValue FakeDcrServer::manyToOne(std::optional<qint64> id, const QList<Named> &names) const
{
    if (!id)
        return false;
    QString name = s("Record ") + QString::number(*id);
    for (const Named &named : names) {
        if (named.id == *id)
            name = named.name;
    }
    return QJsonArray{*id, name};
}

FakeServer::Response FakeDcrServer::context() const
{
    QJsonArray sites;
    for (const Named &site : m_sites)
        sites.append(QJsonObject{{s("id"), site.id}, {s("name"), textOrFalse(site.name)}});
    QJsonArray categories;
    for (const Named &category : m_categories) {
        QString complete = category.name;
        if (category.parentId) {
            const QJsonArray parent = manyToOne(category.parentId, m_categories).toArray();
            complete = parent.at(1).toString() + s(" / ") + category.name;
        }
        categories.append(
            QJsonObject{{s("id"), category.id},
                        {s("name"), textOrFalse(category.name)},
                        {s("complete_name"), complete},
                        {s("parent_id"), manyToOne(category.parentId, m_categories)}});
    }
    return answer({{s("sites"), sites}, {s("categories"), categories}});
}

QJsonObject FakeDcrServer::lineObject(const Line &line) const
{
    return {{s("id"), line.id},
            {s("title"), textOrFalse(line.title)},
            {s("description"), textOrFalse(line.description)},
            {s("activity_type"), line.activityType},
            {s("category_id"), manyToOne(line.categoryId, m_categories)},
            {s("sequence"), line.sequence},
            {s("client_uuid"), textOrFalse(line.clientUuid)}};
}

QJsonObject FakeDcrServer::detailObject(const Report &report) const
{
    QJsonArray lines;
    for (const Line &line : m_lines) {
        if (line.reportId == report.id)
            lines.append(lineObject(line));
    }
    // The report a detail belongs to is the server's own record; its id is not the
    // detail's.
    return {{s("report_id"), QJsonArray{report.id + 5000, s("Daily report")}},
            {s("detail"), QJsonObject{{s("id"), report.id},
                                      {s("state"), report.state},
                                      {s("site_id"), manyToOne(report.siteId, m_sites)},
                                      {s("detail_date"), report.date},
                                      {s("lines"), lines}}}};
}

FakeServer::Response FakeDcrServer::today(const FakeServer::Request &request)
{
    bool ok = false;
    const qint64 siteId = request.query.queryItemValue(s("site_id")).toLongLong(&ok);
    const QString date = request.query.queryItemValue(s("date"));
    if (!ok || date.isEmpty())
        return refuse(400, s("site_id and date are required"), true);
    for (const Report &report : std::as_const(m_reports)) {
        if (report.siteId == siteId && report.date == date)
            return answer(detailObject(report));
    }
    if (!m_todayFiles)
        return refuse(404, s("No daily report for this site and day"));
    return answer(detailObject(*report(addReport(siteId, date))));
}

FakeServer::Response FakeDcrServer::create(const QJsonObject &body)
{
    const std::optional<qint64> siteId = integer(body, "site_id");
    const std::optional<QString> date = text(body, "detail_date");
    if (!siteId || !date)
        return refuse(400, s("site_id and detail_date are required"), true);
    return answer(detailObject(*report(addReport(*siteId, *date))));
}

FakeServer::Response FakeDcrServer::addLineCall(const QJsonObject &body)
{
    const std::optional<qint64> detailId = integer(body, "detail_id");
    const std::optional<QString> title = text(body, "title");
    if (!detailId || !title || !body.value(s("description")).isString() ||
        !body.value(s("activity_type")).isString() || !integer(body, "sequence"))
        return refuse(
            400, s("detail_id, title, description, activity_type and sequence are required"), true);
    if (!report(*detailId))
        return refuse(404, s("Daily report not found"));
    const std::optional<QString> uuid = text(body, "client_uuid");
    if (uuid) {
        for (const Line &line : std::as_const(m_lines)) {
            if (line.clientUuid == uuid)
                return answer(
                    {{s("line_id"), line.id}, {s("client_uuid"), *uuid}, {s("duplicate"), true}});
        }
    }
    Line line;
    line.reportId = *detailId;
    line.title = *title;
    line.description = *text(body, "description");
    line.activityType = *text(body, "activity_type");
    line.categoryId = integer(body, "category_id");
    line.sequence = *integer(body, "sequence");
    line.clientUuid = uuid;
    const qint64 id = addLine(line);
    return answer(
        {{s("line_id"), id}, {s("client_uuid"), textOrFalse(uuid)}, {s("duplicate"), false}});
}

FakeServer::Response FakeDcrServer::updateLine(const QJsonObject &body)
{
    const std::optional<qint64> lineId = integer(body, "line_id");
    const QStringList keys{s("title"), s("description"), s("activity_type")};
    bool complete = lineId && body.contains(s("category_id"));
    for (const QString &key : keys)
        complete = complete && body.value(key).isString();
    if (!complete)
        return refuse(400,
                      s("line_id, title, description, activity_type and category_id are required"),
                      true);
    for (Line &line : m_lines) {
        if (line.id != *lineId)
            continue;
        QJsonArray updated;
        const auto change = [&](QString &field, const QString &key) {
            if (field != body.value(key).toString()) {
                field = body.value(key).toString();
                updated.append(key);
            }
        };
        change(line.title, keys[0]);
        change(line.description, keys[1]);
        change(line.activityType, keys[2]);
        const std::optional<qint64> category = integer(body, "category_id");
        if (line.categoryId != category) {
            line.categoryId = category;
            updated.append(s("category_id"));
        }
        return answer({{s("line_id"), line.id}, {s("updated"), updated}});
    }
    return refuse(404, s("Line not found"));
}

FakeServer::Response FakeDcrServer::photo(const QJsonObject &body)
{
    const std::optional<qint64> detailId = integer(body, "detail_id");
    const std::optional<QString> filename = text(body, "filename");
    const std::optional<QString> data = text(body, "data");
    const std::optional<QString> mimetype = text(body, "mimetype");
    if (!detailId || !filename || !data || !mimetype)
        return refuse(400, s("detail_id, filename, data and mimetype are required"), true);
    if (!report(*detailId))
        return refuse(404, s("Daily report not found"));
    m_attachments.append(
        {++m_nextId, *detailId, *filename, *mimetype, data->toLatin1(), text(body, "client_uuid")});
    return answer({{s("attachment_id"), m_nextId}});
}

FakeServer::Response FakeDcrServer::submit(const QJsonObject &body)
{
    const std::optional<qint64> detailId = integer(body, "detail_id");
    if (!detailId)
        return refuse(400, s("detail_id is required"), true);
    for (Report &report : m_reports) {
        if (report.id == *detailId) {
            report.state = s("submitted");
            return answer({{s("state"), report.state}});
        }
    }
    return refuse(404, s("Daily report not found"));
}
