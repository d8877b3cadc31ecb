#pragma once

#include "foundation/OrveloError.h"

// Why a SOP may not be shared or uploaded yet. The message is what the user sees.
class SopShareRefusedError : public OrveloError
{
public:
    enum class Kind {
        // At least one screenshot still waits for the personal-data check.
        PersonalDataCheckPending,
        // A screenshot's annotations hide content but it has no rendered image.
        CoveredImageMissing,
    };

    explicit SopShareRefusedError(Kind kind);

    Kind kind() const { return m_kind; }

    friend bool operator==(const SopShareRefusedError &a, const SopShareRefusedError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};
