#include "drawings/viewer/SheetPage.h"

#include <QLoggingCategory>

// The markup editor page's own log, in whichever process shows it.
Q_LOGGING_CATEGORY(lcDrawingEditor, "com.orvelo.capture.DrawingEditor")

namespace {

JsonArray startFeatures()
{
    return {QStringLiteral("status"), QStringLiteral("comments"), QStringLiteral("commentQueue"),
            QStringLiteral("xfdf"),   QStringLiteral("export"),   QStringLiteral("openSheet")};
}

} // namespace

JsonObject SheetPage::startMessage(qint64 sheetId)
{
    return {{QStringLiteral("type"), QStringLiteral("start")},
            {QStringLiteral("config"), JsonObject{{QStringLiteral("sheetId"), sheetId},
                                                  {QStringLiteral("features"), startFeatures()}}}};
}

JsonObject SheetPage::replyMessage(const JsonValue &id, const CallOutcome &outcome)
{
    JsonObject message{{QStringLiteral("type"), QStringLiteral("reply")},
                       {QStringLiteral("id"), id}};
    if (const auto *result = std::get_if<JsonValue>(&outcome)) {
        message.insert(QStringLiteral("ok"), true);
        message.insert(QStringLiteral("result"), *result);
    } else {
        const CallError &error = std::get<CallError>(outcome);
        message.insert(QStringLiteral("ok"), false);
        message.insert(QStringLiteral("error"),
                       JsonObject{{QStringLiteral("message"), error.message},
                                  {QStringLiteral("status"), error.status}});
    }
    return message;
}

void SheetPage::sendStart(qint64 sheetId)
{
    send(startMessage(sheetId));
}

void SheetPage::reply(const JsonValue &id, const CallOutcome &outcome)
{
    send(replyMessage(id, outcome));
}
