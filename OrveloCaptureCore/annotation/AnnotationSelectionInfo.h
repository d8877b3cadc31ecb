#pragma once

#include <optional>

#include <QColor>

// The summary of a canvas selection that the toolbar shows: how many annotations are
// selected and, when it is exactly one text or callout, its font size and colour.
struct AnnotationSelectionInfo
{
    int count = 0;
    bool isTextLike = false;
    std::optional<qreal> fontSize;
    std::optional<QColor> color;

    friend bool operator==(const AnnotationSelectionInfo &,
                           const AnnotationSelectionInfo &) = default;
};
