#include "tours/SopShareRefusedError.h"

namespace {

QString messageFor(SopShareRefusedError::Kind kind)
{
    switch (kind) {
    case SopShareRefusedError::Kind::PersonalDataCheckPending:
        break;
    case SopShareRefusedError::Kind::CoveredImageMissing:
        return QStringLiteral("A screenshot with hidden areas has no saved image yet. Open the "
                              "SOP, save it, then export again.");
    }
    return QStringLiteral("Some screenshots have not been checked for personal data yet. Wait "
                          "for the check to finish, or open the SOP again to repeat it.");
}

} // namespace

SopShareRefusedError::SopShareRefusedError(Kind kind) : OrveloError(messageFor(kind)), m_kind(kind)
{
}
