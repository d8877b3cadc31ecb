#pragma once

#include "drawings/data/DrawingRecords.h"
#include "foundation/OrveloError.h"

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

// A downloaded sheet file that is not the one the server described.
class SheetFileMismatch : public OrveloError
{
public:
    SheetFileMismatch();
};

namespace SheetFileCheck {

// What the user reads when a downloaded file is not kept for a wrong digest or size.
QString mismatchText();

// The file's real size when its digest is the sheet's `sha256` and, where the server
// states a size (above 0), the file has exactly that size; none otherwise, an unreadable
// or missing file included. Blocks while reading: run it off the GUI thread.
std::optional<qint64> verifiedSize(const QString &file, const DrawingSheet &sheet);

// verifiedSize off the GUI thread. On a mismatch the file is removed and
// SheetFileMismatch thrown; otherwise the real size is returned.
QCoro::Task<qint64> verify(const QString &file, const DrawingSheet &sheet);

} // namespace SheetFileCheck
