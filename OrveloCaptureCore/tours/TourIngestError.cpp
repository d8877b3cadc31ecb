#include "tours/TourIngestError.h"

namespace {

QString messageFor(TourIngestError::Kind kind)
{
    switch (kind) {
    case TourIngestError::Kind::MissingMetadata:
        return QStringLiteral("Push directory is missing a readable metadata.json.");
    case TourIngestError::Kind::InvalidShotId:
        return QStringLiteral("Push metadata contains a shotId with illegal characters.");
    case TourIngestError::Kind::PathTraversal:
        break;
    }
    return QStringLiteral("Constructed path would escape the permitted directory.");
}

} // namespace

TourIngestError::TourIngestError(Kind kind) : OrveloError(messageFor(kind)), m_kind(kind) {}
