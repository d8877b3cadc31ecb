#include "tours/TourLocalStoreError.h"

#include <QLocale>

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

TourLocalStoreError TourLocalStoreError::originalMissing(const QString &shotLabel)
{
    return {
        Kind::OriginalMissing,
        QStringLiteral("The screenshot \u201c%1\u201d is missing from the SOP's working folder.")
            .arg(shotLabel)};
}

TourLocalStoreError TourLocalStoreError::documentTooLarge(qint64 maxBytes)
{
    return {Kind::DocumentTooLarge,
            QStringLiteral("The SOP is larger than the %1 an SOP file can hold. Remove some "
                           "screenshots and try again.")
                .arg(QLocale().formattedDataSize(maxBytes, 0, QLocale::DataSizeIecFormat))};
}

TourLocalStoreError TourLocalStoreError::folderInUse()
{
    return {Kind::FolderInUse,
            QStringLiteral("Another SOP with the same identity is open in the composer. "
                           "Close it and try again.")};
}
