#pragma once

#include <QByteArray>

// Whether a shot's saved annotation state (".orvcap" bytes) hides content: an
// automatic or redaction mark, a blur, a redaction stroke, or a filled rectangle in
// opaque black. Bytes that cannot be read as a capture document of a version this
// program knows count as hiding content, so an unreadable state never lets an
// uncovered image out. Never throws.
namespace SopSharePrivacy {
bool hasRedaction(const QByteArray &stateData) noexcept;
}
