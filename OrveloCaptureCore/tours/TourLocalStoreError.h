#pragma once

#include "foundation/OrveloError.h"

// Why an operation of a tour's working folder failed. The message is what the user sees.
class TourLocalStoreError : public OrveloError
{
public:
    enum class Kind {
        // A bitmap could not be encoded as PNG; no file was written.
        ImageEncodingFailed,
        // An encoded image could not be written; the previous file, if any, stays.
        ImageWriteFailed,
        // A tour id that is not a UUID or a shot id that could name a path.
        InvalidIdentifier,
        // A saved annotation state exists but cannot be loaded (damaged or newer).
        AnnotationStateUnreadable,
        // Packing refused: a screenshot the record says it has cannot be read.
        OriginalMissing,
        // Packing refused: the document would be larger than an SOP file may be.
        DocumentTooLarge,
        // Unpacking refused: the SOP's working folder is in use by an open composer.
        FolderInUse,
    };

    static TourLocalStoreError imageEncodingFailed();
    static TourLocalStoreError imageWriteFailed(const QString &reason);
    static TourLocalStoreError invalidIdentifier();
    static TourLocalStoreError annotationStateUnreadable(const QString &reason);
    static TourLocalStoreError originalMissing(const QString &shotLabel);
    static TourLocalStoreError documentTooLarge(qint64 maxBytes);
    static TourLocalStoreError folderInUse();

    Kind kind() const { return m_kind; }

private:
    TourLocalStoreError(Kind kind, QString message);

    Kind m_kind;
};
