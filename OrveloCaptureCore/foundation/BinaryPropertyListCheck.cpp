#include "foundation/BinaryPropertyListCheck.h"

#include "foundation/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void reject(const char *why)
{
    throw PropertyListError(
        QStringLiteral("The property list is damaged (%1).").arg(QString::fromLatin1(why)));
}

class Table
{
public:
    explicit Table(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uint8_t *>(bytes.constData())),
          m_size(uint64_t(bytes.size()))
    {
    }

    void readTrailer()
    {
        constexpr uint64_t headerSize = 8;
        constexpr uint64_t trailerSize = 32;
        if (m_size < headerSize + trailerSize + 1)
            reject("too short");
        const uint64_t trailer = m_size - trailerSize;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        m_count = bigEndian(trailer + 8, 8);
        m_top = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            reject("bad trailer");
        if (m_count == 0 || m_top >= m_count)
            reject("bad object count");
        if (m_tableOffset < headerSize || m_tableOffset > trailer ||
            m_count > (trailer - m_tableOffset) / m_offsetSize)
            reject("bad offset table");
    }

    uint64_t count() const { return m_count; }
    uint64_t top() const { return m_top; }

    // Where object `index` starts; always inside the object area.
    uint64_t offsetOf(uint64_t index) const
    {
        const uint64_t offset = bigEndian(m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            reject("object outside the file");
        return offset;
    }

    struct Object
    {
        uint64_t payloadBytes = 0;
        uint64_t refsAt = 0;   // position of the first child reference
        uint64_t refCount = 0; // number of child references
        bool container = false;
    };

    Object parse(uint64_t offset) const
    {
        const uint8_t marker = byteAt(offset);
        const uint8_t type = marker >> 4;
        const uint8_t info = marker & 0x0f;
        Object object;
        uint64_t at = offset + 1;
        switch (type) {
        case 0x0:
            if (info != 0x0 && info != 0x8 && info != 0x9 && info != 0xf)
                reject("unknown simple value");
            return object;
        case 0x1:
            if (info > 4)
                reject("integer too wide");
            need(at, uint64_t(1) << info);
            return object;
        case 0x2:
            if (info != 2 && info != 3)
                reject("bad real");
            need(at, uint64_t(1) << info);
            return object;
        case 0x3:
            need(at, 8);
            return object;
        case 0x4:   // data
        case 0x5:   // ASCII string
        case 0x6: { // UTF-16 string
            uint64_t length = lengthOf(info, at);
            if (type == 0x6) {
                if (length > UINT64_MAX / 2)
                    reject("string too long");
                length *= 2;
            }
            need(at, length);
            // The parser asserts (and aborts the process) on a string holding NUL.
            if (type == 0x5 && std::memchr(m_data + at, 0, length))
                reject("string holds NUL");
            if (type == 0x6) {
                for (uint64_t i = 0; i < length; i += 2) {
                    if (m_data[at + i] == 0 && m_data[at + i + 1] == 0)
                        reject("string holds NUL");
                }
            }
            object.payloadBytes = length;
            return object;
        }
        case 0x8: // UID
            need(at, uint64_t(info) + 1);
            return object;
        case 0xa:   // array
        case 0xc:   // set
        case 0xd: { // dictionary: keys, then values
            uint64_t refs = lengthOf(info, at);
            if (type == 0xd) {
                if (refs > UINT64_MAX / 2)
                    reject("dictionary too large");
                refs *= 2;
            }
            if (refs > (m_tableOffset - at) / m_refSize)
                reject("container larger than the file");
            object.refsAt = at;
            object.refCount = refs;
            object.container = true;
            return object;
        }
        default:
            reject("unknown object type");
        }
    }

    uint64_t childAt(const Object &object, uint64_t i) const
    {
        const uint64_t child = bigEndian(object.refsAt + i * m_refSize, m_refSize);
        if (child >= m_count)
            reject("reference to a missing object");
        return child;
    }

private:
    uint8_t byteAt(uint64_t at) const
    {
        if (at >= m_tableOffset)
            reject("object runs past its area");
        return m_data[at];
    }

    void need(uint64_t at, uint64_t length) const
    {
        if (at > m_tableOffset || length > m_tableOffset - at)
            reject("object runs past its area");
    }

    // A length in the marker's low nibble, or in an integer object after it.
    uint64_t lengthOf(uint8_t info, uint64_t &at) const
    {
        if (info != 0x0f)
            return info;
        const uint8_t marker = byteAt(at);
        if ((marker >> 4) != 0x1 || (marker & 0x0f) > 3)
            reject("bad length");
        const uint64_t width = uint64_t(1) << (marker & 0x0f);
        need(at + 1, width);
        const uint64_t length = bigEndian(at + 1, width);
        at += 1 + width;
        return length;
    }

    uint64_t bigEndian(uint64_t at, uint64_t width) const
    {
        uint64_t value = 0;
        for (uint64_t i = 0; i < width; ++i)
            value = (value << 8) | m_data[at + i];
        return value;
    }

    const uint8_t *m_data;
    uint64_t m_size;
    uint8_t m_offsetSize = 0;
    uint8_t m_refSize = 0;
    uint64_t m_count = 0;
    uint64_t m_top = 0;
    uint64_t m_tableOffset = 0;
};

uint64_t saturatingAdd(uint64_t a, uint64_t b, uint64_t cap)
{
    return (a >= cap || b >= cap - a) ? cap : a + b;
}

} // namespace

void checkBinaryPropertyList(const QByteArray &bytes, const BinaryPropertyListLimits &limits)
{
    if (!bytes.startsWith("bplist"))
        return;
    if (!bytes.startsWith("bplist00"))
        reject("unsupported version");

    Table table(bytes);
    table.readTrailer();
    // A sound writer stores each object once and leaves none unreachable, so a table
    // with more objects than the tree may hold is refused before anything is sized.
    if (table.count() > limits.maxObjects)
        reject("too many objects");

    const uint64_t count = table.count();
    const uint64_t objectCap = limits.maxObjects + 1;
    const uint64_t byteCap = limits.maxPayloadBytes + 1;
    enum : uint8_t { Unvisited, Open, Done };
    std::vector<uint8_t> state(count, Unvisited);
    std::vector<uint64_t> nodes(count, 0);   // expanded node count, saturated
    std::vector<uint64_t> payload(count, 0); // expanded payload bytes, saturated
    std::vector<uint16_t> height(count, 0);  // levels of containers below and including it

    // Post-order walk with an explicit stack: recursion depth is what hostile files attack.
    struct Frame
    {
        uint64_t index;
        Table::Object object;
        uint64_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](uint64_t index) {
        state[index] = Open;
        stack.push_back(Frame{index, table.parse(table.offsetOf(index))});
        if (stack.size() > size_t(limits.maxDepth) + 1)
            reject("nested too deeply");
    };
    open(table.top());
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.object.refCount) {
            const uint64_t child = table.childAt(frame.object, frame.next++);
            if (state[child] == Open)
                reject("an object contains itself");
            if (state[child] == Unvisited)
                open(child);
            continue;
        }
        uint64_t n = 1;
        uint64_t b = frame.object.payloadBytes;
        uint16_t h = frame.object.container ? 1 : 0;
        for (uint64_t i = 0; i < frame.object.refCount; ++i) {
            const uint64_t child = table.childAt(frame.object, i);
            n = saturatingAdd(n, nodes[child], objectCap);
            b = saturatingAdd(b, payload[child], byteCap);
            h = std::max<uint16_t>(h, uint16_t(height[child] + 1));
        }
        if (n >= objectCap)
            reject("expands to too many objects");
        if (b >= byteCap)
            reject("expands to too much data");
        if (h > limits.maxDepth)
            reject("nested too deeply");
        nodes[frame.index] = n;
        payload[frame.index] = b;
        height[frame.index] = h;
        state[frame.index] = Done;
        stack.pop_back();
    }
}
