#include "support/OrvtourWriter.h"

#include <QJsonDocument>

ToolRun writeOrvtour(const QString &path, const QJsonObject &tour)
{
    return runTool(QStringLiteral("python3"),
                   {QStringLiteral(ORVELO_SOURCE_DIR "/tests/toursync/fixtures/write_orvtour.py"),
                    path, QString::fromUtf8(QJsonDocument(tour).toJson(QJsonDocument::Compact))});
}
