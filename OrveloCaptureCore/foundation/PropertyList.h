#pragma once

#include "OrveloError.h"
#include "foundation/BinaryPropertyListCheck.h"

#include <QByteArray>
#include <QVariant>

class PropertyListError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// Property lists as QVariant trees, the same shape JSON decodes to:
//   dictionary  <-> QVariantMap          array   <-> QVariantList
//   string      <-> QString              data    <-> QByteArray
//   integer     <-> qlonglong            real    <-> double
//   boolean     <-> bool                 date    <-> QDateTime (UTC)
// Integers and reals stay apart in both directions.

// Binary property list ("bplist00"). Throws PropertyListError for values of other
// types (including a null QVariant) and for non-finite reals' absence of meaning.
QByteArray encodeBinaryPropertyList(const QVariant &value);

// Reads a binary or XML property list of at most `maxBytes`, whose tree may hold at
// most `maxBytes` of strings and data. Throws PropertyListError for anything larger,
// malformed, or holding types outside the table above.
QVariant decodePropertyList(const QByteArray &bytes, qsizetype maxBytes = 64 * 1024 * 1024);

// The same with the tree bounded by `limits`, whose payload bound is raised to
// `maxBytes` when lower: shared references let a tree hold more than its file (a
// writer stores equal data once), which `limits` may allow, but a list within the size
// limit is never refused for its own bytes.
QVariant decodePropertyList(const QByteArray &bytes, qsizetype maxBytes,
                            BinaryPropertyListLimits limits);
