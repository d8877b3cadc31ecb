#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

// The terms of use that ship with the application, shown before first use.
namespace TermsContent {

inline constexpr int version = 1;
inline const QString lastUpdated = QStringLiteral("15 July 2026");

struct Section
{
    QUuid id; // drawn per launch; only tells the rows apart
    QString title;
    QString body; // one plain paragraph
};

// In reading order; the position is the number shown to the user.
const QList<Section> &sections();

// The online copy on the documentation site.
QUrl onlineURL();

} // namespace TermsContent
