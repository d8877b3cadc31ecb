#pragma once

// Internal to foundation: the object table of a binary property list, read through a
// byte source, shared by the checker and the root-value reader. Every access is
// bounds-checked here; malformed input throws PropertyListError.

#include "foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <QDateTime>

namespace bplist {

[[noreturn]] inline void reject(const char *why)
{
    throw PropertyListError(
        QStringLiteral("The property list is damaged (%1).").arg(QString::fromLatin1(why)));
}

// Bytes already in memory. `bytes(at, length)` is only asked for ranges the table has
// checked against size().
class MemorySource
{
public:
    MemorySource(const char *data, std::uint64_t size)
        : m_data(reinterpret_cast<const std::uint8_t *>(data)), m_size(size)
    {
    }
    std::uint64_t size() const { return m_size; }
    const std::uint8_t *bytes(std::uint64_t at, std::uint64_t) { return m_data + at; }

private:
    const std::uint8_t *m_data;
    std::uint64_t m_size;
};

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
inline const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

// The parser keeps a date as whole seconds (32 bits) and microseconds, both truncated
// toward zero; dates are read the same way everywhere. The microseconds are rounded to
// the nearest millisecond, the precision of QDateTime: truncating turns a written
// .123 into .122, as .123 has no exact binary fraction.
inline QDateTime dateFromReference(std::int64_t seconds, std::int64_t micros)
{
    const std::int64_t millis = micros >= 0 ? (micros + 500) / 1000 : (micros - 500) / 1000;
    return referenceDate().addMSecs(seconds * 1000 + millis);
}

inline double doubleFromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The seconds the parser can hold; dates outside would wrap to other dates.
inline bool dateInRange(double seconds)
{
    return seconds >= -2147483648.0 && seconds < 2147483648.0;
}

enum ObjectType : std::uint8_t {
    Simple = 0x0,
    Integer = 0x1,
    Real = 0x2,
    Date = 0x3,
    Data = 0x4,
    AsciiString = 0x5,
    Utf16String = 0x6,
    Uid = 0x8,
    Array = 0xa,
    Set = 0xc,
    Dictionary = 0xd,
};

struct Object
{
    std::uint8_t type = 0;
    std::uint8_t info = 0;    // low nibble of the marker
    std::uint64_t dataAt = 0; // scalar bytes, or string/data content
    std::uint64_t dataBytes = 0;
    std::uint64_t refsAt = 0;   // position of the first child reference
    std::uint64_t refCount = 0; // number of child references (keys then values)
    bool container() const { return type == Array || type == Set || type == Dictionary; }
    bool string() const { return type == AsciiString || type == Utf16String; }
    // Bytes of strings and data this object holds itself.
    std::uint64_t payloadBytes() const { return string() || type == Data ? dataBytes : 0; }
};

// `Source` provides size() and bytes(at, length): a pointer to `length` bytes at
// `at`, valid until the next call.
template <class Source> class Table
{
public:
    explicit Table(Source &source) : m_source(source) {}

    void readTrailer()
    {
        constexpr std::uint64_t headerSize = 8;
        constexpr std::uint64_t trailerSize = 32;
        const std::uint64_t size = m_source.size();
        if (size < headerSize + trailerSize + 1)
            reject("too short");
        const std::uint8_t *header = m_source.bytes(0, headerSize);
        if (std::memcmp(header, "bplist", 6) != 0)
            reject("not in the binary format");
        if (std::memcmp(header + 6, "00", 2) != 0)
            reject("unsupported version");
        const std::uint64_t trailer = size - trailerSize;
        const std::uint8_t *t = m_source.bytes(trailer, trailerSize);
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_count = bigEndian(t + 8, 8);
        m_top = bigEndian(t + 16, 8);
        m_tableOffset = bigEndian(t + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            reject("bad trailer");
        if (m_count == 0 || m_top >= m_count)
            reject("bad object count");
        if (m_tableOffset < headerSize || m_tableOffset > trailer ||
            m_count > (trailer - m_tableOffset) / m_offsetSize)
            reject("bad offset table");
    }

    std::uint64_t count() const { return m_count; }
    std::uint64_t top() const { return m_top; }

    // Where object `index` starts; always inside the object area.
    std::uint64_t offsetOf(std::uint64_t index)
    {
        if (index >= m_count)
            reject("reference to a missing object");
        const std::uint64_t at = m_tableOffset + index * m_offsetSize;
        const std::uint64_t offset = bigEndian(m_source.bytes(at, m_offsetSize), m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            reject("object outside the file");
        return offset;
    }

    // Reads the object's marker and lengths. A string or data object longer than
    // `maxPayloadBytes` is refused before its content is read.
    Object parse(std::uint64_t offset, std::uint64_t maxPayloadBytes)
    {
        const std::uint8_t marker = byteAt(offset);
        Object object;
        object.type = marker >> 4;
        object.info = marker & 0x0f;
        std::uint64_t at = offset + 1;
        switch (object.type) {
        case Simple:
            if (object.info != 0x0 && object.info != 0x8 && object.info != 0x9 &&
                object.info != 0xf)
                reject("unknown simple value");
            return object;
        case Integer:
            if (object.info > 4)
                reject("integer too wide");
            scalar(object, at, std::uint64_t(1) << object.info);
            // Eight bytes are signed; sixteen hold values up to 2^64 - 1. Only what
            // fits a signed 64-bit integer is read, so nothing wraps to a negative.
            if (object.info == 4) {
                const std::uint8_t *wide = m_source.bytes(at, 16);
                if (bigEndian(wide, 8) != 0 || (wide[8] & 0x80))
                    reject("integer too large");
            }
            return object;
        case Real:
            if (object.info != 2 && object.info != 3)
                reject("bad real");
            scalar(object, at, std::uint64_t(1) << object.info);
            return object;
        case Date:
            if (object.info != 3)
                reject("bad date");
            scalar(object, at, 8);
            if (!dateInRange(doubleFromBits(bigEndian(m_source.bytes(at, 8), 8))))
                reject("date out of range");
            return object;
        case Data:
        case AsciiString:
        case Utf16String: {
            std::uint64_t length = lengthOf(object.info, at);
            if (object.type == Utf16String) {
                if (length > UINT64_MAX / 2)
                    reject("string too long");
                length *= 2;
            }
            need(at, length);
            if (length > maxPayloadBytes)
                reject("expands to too much data");
            object.dataAt = at;
            object.dataBytes = length;
            // The parser asserts (and aborts the process) on a string holding NUL.
            if (object.type == AsciiString && std::memchr(m_source.bytes(at, length), 0, length))
                reject("string holds NUL");
            if (object.type == Utf16String) {
                const std::uint8_t *units = m_source.bytes(at, length);
                for (std::uint64_t i = 0; i < length; i += 2) {
                    if (units[i] == 0 && units[i + 1] == 0)
                        reject("string holds NUL");
                }
            }
            return object;
        }
        case Uid:
            scalar(object, at, std::uint64_t(object.info) + 1);
            return object;
        case Array:
        case Set:
        case Dictionary: {
            std::uint64_t refs = lengthOf(object.info, at);
            if (object.type == Dictionary) {
                if (refs > UINT64_MAX / 2)
                    reject("dictionary too large");
                refs *= 2;
            }
            if (at > m_tableOffset || refs > (m_tableOffset - at) / m_refSize)
                reject("container larger than the file");
            object.refsAt = at;
            object.refCount = refs;
            return object;
        }
        default:
            reject("unknown object type");
        }
    }

    std::uint64_t childAt(const Object &object, std::uint64_t i)
    {
        const std::uint64_t child =
            bigEndian(m_source.bytes(object.refsAt + i * m_refSize, m_refSize), m_refSize);
        if (child >= m_count)
            reject("reference to a missing object");
        return child;
    }

    // The content of a scalar, string or data object that parse() returned.
    const std::uint8_t *dataOf(const Object &object)
    {
        return m_source.bytes(object.dataAt, object.dataBytes);
    }

    static std::uint64_t bigEndian(const std::uint8_t *at, std::uint64_t width)
    {
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < width; ++i)
            value = (value << 8) | at[i];
        return value;
    }

private:
    std::uint8_t byteAt(std::uint64_t at)
    {
        if (at >= m_tableOffset)
            reject("object runs past its area");
        return *m_source.bytes(at, 1);
    }

    void need(std::uint64_t at, std::uint64_t length) const
    {
        if (at > m_tableOffset || length > m_tableOffset - at)
            reject("object runs past its area");
    }

    void scalar(Object &object, std::uint64_t at, std::uint64_t length) const
    {
        need(at, length);
        object.dataAt = at;
        object.dataBytes = length;
    }

    // A length in the marker's low nibble, or in an integer object after it.
    std::uint64_t lengthOf(std::uint8_t info, std::uint64_t &at)
    {
        if (info != 0x0f)
            return info;
        const std::uint8_t marker = byteAt(at);
        if ((marker >> 4) != 0x1 || (marker & 0x0f) > 3)
            reject("bad length");
        const std::uint64_t width = std::uint64_t(1) << (marker & 0x0f);
        need(at + 1, width);
        const std::uint64_t length = bigEndian(m_source.bytes(at + 1, width), width);
        at += 1 + width;
        return length;
    }

    Source &m_source;
    std::uint8_t m_offsetSize = 0;
    std::uint8_t m_refSize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_top = 0;
    std::uint64_t m_tableOffset = 0;
};

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b, std::uint64_t cap)
{
    return (a >= cap || b >= cap - a) ? cap : a + b;
}

} // namespace bplist
