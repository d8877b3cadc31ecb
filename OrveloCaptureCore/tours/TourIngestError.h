#pragma once

#include "foundation/OrveloError.h"

// Why a push folder was refused. Nothing has been written when one is thrown.
class TourIngestError : public OrveloError
{
public:
    enum class Kind {
        // "metadata.json" is missing, unreadable or not a push record.
        MissingMetadata,
        // A step names a shot id that could not be one safe file stem.
        InvalidShotId,
        // A screenshot path would leave the push folder's "originals".
        PathTraversal,
    };

    explicit TourIngestError(Kind kind);

    Kind kind() const { return m_kind; }

    friend bool operator==(const TourIngestError &a, const TourIngestError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};
