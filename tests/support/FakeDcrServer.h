#pragma once

#include "support/FakeServer.h"

#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

// The server's daily report API on a FakeServer: the context, today, report create,
// line add (a repeated client_uuid answers "duplicate" with the line already filed),
// line update, photo and submit calls, answered in the server's own shapes (a
// many-to-one as [id, name] or false, an empty text as false). It keeps what it was
// sent, so a test can look at what the server holds.
//
// Switches give the failures a real server shows: a status of the test's choice on the
// next calls of a kind, a connection dropped before or after the work was done, and
// answers held back on a latch after the work was done.
class FakeDcrServer
{
public:
    enum class Call { Any, Context, Today, Create, LineAdd, LineUpdate, Photo, Submit };

    struct Report
    {
        qint64 id = 0;
        qint64 siteId = 0;
        QString date;
        QString state = QStringLiteral("draft");
    };
    struct Line
    {
        qint64 id = 0;
        qint64 reportId = 0;
        QString title;
        QString description;
        QString activityType = QStringLiteral("today");
        std::optional<qint64> categoryId;
        qint64 sequence = 0;
        std::optional<QString> clientUuid;
    };
    struct Attachment
    {
        qint64 id = 0;
        qint64 reportId = 0;
        QString filename;
        QString mimetype;
        QByteArray data; // the Base64 text as received
        std::optional<QString> clientUuid;
    };

    FakeDcrServer();

    QUrl url() const { return m_http.url(); }
    // Every request as it arrived.
    FakeServer &http() { return m_http; }

    // What the context call lists. Sites and categories are id and name; a category's
    // parent is given by id.
    void addSite(qint64 id, const QString &name);
    void addCategory(qint64 id, const QString &name, std::optional<qint64> parentId = {});

    // Work of other clients, straight on the server. Returns the new id.
    qint64 addReport(qint64 siteId, const QString &date,
                     const QString &state = QStringLiteral("draft"));
    qint64 addLine(Line line);
    // When set, a today call for a day without a report files one (the server opens the
    // day's report on first look); otherwise it answers 404.
    void setTodayFilesReport(bool files) { m_todayFiles = files; }

    // The bodies a failure status comes with: the server's JSON controllers answer
    // {"error": text}, some routes {"message": text}, a proxy in front of it an HTML
    // page, and some answers have no body at all.
    enum class ErrorBody { Message, Error, Html, Empty };

    // The next `times` calls of `call` are answered `status` without doing anything,
    // with {"message": text} as the body.
    void answerNext(Call call, int status, int times = 1,
                    const QString &message = QStringLiteral("Refused by the server"));
    // The same with the body of the given shape (the text is left out of an empty one).
    void answerNext(Call call, int status, ErrorBody body, const QString &text, int times = 1);
    // The next `times` calls of `call` lose the connection: before the server did
    // anything, or after it did its work (the client never hears of it).
    void dropNext(Call call, bool afterWork, int times = 1);
    // From now on calls of `call` are carried out on arrival but answered only once the
    // latch is released.
    std::shared_ptr<FakeServer::Latch> holdAnswers(Call call);

    QList<Report> reports() const { return m_reports; }
    int reportCount(qint64 siteId, const QString &date) const;
    std::optional<Report> report(qint64 id) const;
    QList<Line> lines(qint64 reportId) const;
    std::optional<Line> line(qint64 id) const;
    QList<Attachment> attachments() const { return m_attachments; }
    // The kinds of every call that arrived, faulted or not, in arrival order.
    QList<Call> calls() const { return m_calls; }
    int count(Call call) const { return int(m_calls.count(call)); }
    // The bodies of the calls of a kind that reached the server's work, in order.
    QList<QJsonObject> bodies(Call call) const;
    // Requests the server could not read; a test expects none.
    QStringList protocolErrors() const { return m_protocolErrors; }

private:
    struct Named
    {
        qint64 id = 0;
        QString name;
        std::optional<qint64> parentId;
    };

    struct Planned
    {
        Call call;
        int remaining;
        FakeServer::Response answer;
        bool work = false; // do the work before answering
    };

    FakeServer::Response handle(const FakeServer::Request &request);
    FakeServer::Response work(Call call, const FakeServer::Request &request,
                              const QJsonObject &body);
    FakeServer::Response today(const FakeServer::Request &request);
    FakeServer::Response create(const QJsonObject &body);
    FakeServer::Response addLineCall(const QJsonObject &body);
    FakeServer::Response updateLine(const QJsonObject &body);
    FakeServer::Response photo(const QJsonObject &body);
    FakeServer::Response submit(const QJsonObject &body);
    FakeServer::Response context() const;
    QJsonValue manyToOne(std::optional<qint64> id, const QList<Named> &names) const;
    FakeServer::Response refuse(int status, const QString &message, bool protocolError = false);
    QJsonObject detailObject(const Report &report) const;
    QJsonObject lineObject(const Line &line) const;
    std::optional<Planned> takePlanned(Call call);

    FakeServer m_http;
    QList<Named> m_sites;
    QList<Named> m_categories;
    QList<Report> m_reports;
    QList<Line> m_lines;
    QList<Attachment> m_attachments;
    QList<Planned> m_planned;
    QList<std::pair<Call, std::shared_ptr<FakeServer::Latch>>> m_latches;
    QList<Call> m_calls;
    QList<std::pair<Call, QJsonObject>> m_bodies;
    QStringList m_protocolErrors;
    bool m_todayFiles = false;
    qint64 m_nextId = 100;
};
