#pragma once

#include "foundation/BinaryPropertyListCheck.h"

#include <optional>

#include <QStringList>
#include <QVariantMap>

class QByteArray;

// Reads the values under `keys` of a binary property list whose root is a dictionary,
// as decodePropertyList gives them, without reading, parsing or copying the other root
// values. Keys the root does not hold are absent from the result. The values read are
// bounded by `limits` like a whole list by checkBinaryPropertyList. Throws
// PropertyListError when the bytes are not a binary property list, the root is not a
// dictionary, or what the reader walks is malformed or over the limits.
QVariantMap readBinaryPropertyListRootValues(const QByteArray &bytes, const QStringList &keys,
                                             const BinaryPropertyListLimits &limits = {});

// The same from the file at `path`, of any size: only the trailer, the root dictionary
// and the values under `keys` are read from disk. A file that cannot be read throws
// PropertyListError too.
QVariantMap readBinaryPropertyListFileRootValues(const QString &path, const QStringList &keys,
                                                 const BinaryPropertyListLimits &limits = {});

// The one value at `keyPath` of the file at `path`: a root key, then a key of the
// dictionary under it, and so on. Only the dictionaries on the way and that value are
// read, the value bounded by `limits`. Absent when a dictionary on the way does not hold
// its key. Throws PropertyListError as above, and when a value on the way is not a
// dictionary.
std::optional<QVariant>
readBinaryPropertyListFileValue(const QString &path, const QStringList &keyPath,
                                const BinaryPropertyListLimits &limits = {});
