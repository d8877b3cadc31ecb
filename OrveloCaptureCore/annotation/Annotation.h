#pragma once

#include "AnnotationShape.h"

#include <QUuid>

// One mark on an annotated image. There is no equality: every component finds and
// compares annotations by `id`, which stays the same through every later edit.
struct Annotation
{
    QUuid id;
    AnnotationShape shape;
    // Placed by the automatic personal-data check; replaced as one group.
    bool autoDetected = false;
    // Made with the redact tool.
    bool isRedaction = false;

    // A new annotation with a fresh random id.
    static Annotation make(AnnotationShape shape, bool autoDetected = false,
                           bool isRedaction = false)
    {
        return Annotation{QUuid::createUuid(), std::move(shape), autoDetected, isRedaction};
    }
};
