#include "tours/TourLocalStoreError.h"

TourLocalStoreError::TourLocalStoreError(Kind kind, QString message)
    : OrveloError(std::move(message)), m_kind(kind)
{
}

TourLocalStoreError TourLocalStoreError::imageEncodingFailed()
{
    return {Kind::ImageEncodingFailed, QStringLiteral("Failed to encode image as PNG.")};
}

TourLocalStoreError TourLocalStoreError::imageWriteFailed(const QString &reason)
{
    return {Kind::ImageWriteFailed, QStringLiteral("Failed to save the image: %1").arg(reason)};
}

TourLocalStoreError TourLocalStoreError::invalidIdentifier()
{
    return {Kind::InvalidIdentifier,
            QStringLiteral("The SOP names a screenshot or folder that is not allowed.")};
}

TourLocalStoreError TourLocalStoreError::annotationStateUnreadable(const QString &reason)
{
    return {Kind::AnnotationStateUnreadable,
            QStringLiteral("The screenshot's saved annotations cannot be read: %1").arg(reason)};
}
