#pragma once

#include <cstdint>

#include <QByteArray>

// What a binary property list from outside may expand to once parsed.
struct BinaryPropertyListLimits
{
    std::uint64_t maxObjects = 4'000'000;       // nodes of the parsed tree
    std::uint64_t maxPayloadBytes = 256u << 20; // bytes of strings and data in the tree
    int maxDepth = 64;                          // containers inside containers
};

// A binary property list refers to its objects by index, so a small file can name
// one object many times (or nest far deeper than it is long); parsers that build a
// tree copy every reference and recurse per level. This walks the object table
// without building anything and throws PropertyListError when the tree would exceed
// `limits`, when an object refers to itself through its children, when a string holds
// NUL (which the parser does not survive), or when the table is malformed. Bytes that do not start
// with "bplist" (XML) are left to the parser.
void checkBinaryPropertyList(const QByteArray &bytes, const BinaryPropertyListLimits &limits);
