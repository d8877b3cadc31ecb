#include "tours/SopSharePrivacy.h"

#include "annotation/OrvCapDocument.h"

namespace {

bool isOpaqueBlack(const ColorDTO &color)
{
    return color.a >= 0.99 && color.r <= 0.01 && color.g <= 0.01 && color.b <= 0.01;
}

bool hides(const AnnotationDTO &annotation)
{
    if (annotation.autoDetected.value_or(false) || annotation.redaction.value_or(false))
        return true;
    switch (annotation.shape.kind) {
    case AnnotationShape::Kind::BlurRect:
    case AnnotationShape::Kind::RedactStroke:
        return true;
    case AnnotationShape::Kind::FilledRect:
        return isOpaqueBlack(std::get<FillDTO>(annotation.shape.payload).color);
    default:
        return false;
    }
}

} // namespace

bool SopSharePrivacy::hasRedaction(const QByteArray &stateData) noexcept
{
    try {
        const OrvCapDocument document = OrvCapDocument::fromPropertyList(stateData);
        // A newer format may hide content in ways this reader does not know.
        if (document.version > OrvCapDocument::currentVersion)
            return true;
        for (const AnnotationDTO &annotation : document.annotations) {
            if (hides(annotation))
                return true;
        }
        return false;
    } catch (...) {
        return true;
    }
}
