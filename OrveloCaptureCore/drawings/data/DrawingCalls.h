#pragma once

#include "drawings/data/DrawingRecords.h"

#include <optional>

#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The pieces of the client's drawing calls (OdooAPIClient::getDrawingProjects,
// getCurrentSet, downloadSheet) that need no network.

// A current set comes in pages of 200 sheets.
namespace CurrentSetPaging {

inline constexpr qint64 pageSize = 200;

// The offset of the next page, or none when the set is complete: the first page
// gave no total, the total is reached, or the last page came empty.
std::optional<qint64> nextOffset(const QList<CurrentSetResponse> &pages);

// One set of the pages: project, time and total of the first page, and every sheet
// revision once, at its first place.
CurrentSetResponse merge(const QList<CurrentSetResponse> &pages);

} // namespace CurrentSetPaging

namespace SheetDownloadRequest {

// The GET of a sheet's file: a path on the server or an absolute http(s) address. The
// key goes only to the server's own origin, never with the database item. Throws
// OdooError::invalidURL for anything else (another scheme, "//host/…", no leading "/").
QNetworkRequest make(const QString &downloadUrl, const QUrl &base, const QString &apiKey);

} // namespace SheetDownloadRequest
