#include "foundation/BinaryPropertyListRootValues.h"

#include "foundation/BinaryPropertyListTable.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QFile>

using namespace bplist;

namespace {

// Reads the file on demand: a document may be far larger than what is read of it.
// Small reads come from a few aligned blocks, as the walk moves between the offset
// table at the end of the file and the objects of one value, which mostly sit together.
class FileSource
{
public:
    explicit FileSource(QFile &file) : m_file(file), m_size(std::uint64_t(file.size())) {}

    std::uint64_t size() const { return m_size; }

    const std::uint8_t *bytes(std::uint64_t at, std::uint64_t length)
    {
        const std::uint64_t block = at / blockSize;
        const std::uint64_t last = length ? at + length - 1 : at;
        if (last / blockSize != block) {
            m_large.resize(length);
            readAt(at, m_large.data(), length, length);
            return m_large.data();
        }
        Slot *slot = &m_slots[0];
        for (Slot &candidate : m_slots) {
            if (candidate.block == block) {
                slot = &candidate;
                break;
            }
            if (candidate.lastUse < slot->lastUse)
                slot = &candidate;
        }
        const std::uint64_t start = block * blockSize;
        if (slot->block != block) {
            slot->block = UINT64_MAX;
            slot->data.resize(blockSize);
            slot->filled = readAt(start, slot->data.data(), std::min(blockSize, m_size - start), 0);
            slot->block = block;
        }
        slot->lastUse = ++m_clock;
        // The file shrank since it was opened.
        if (at - start + length > slot->filled)
            reject("the file ends early");
        return slot->data.data() + (at - start);
    }

private:
    static constexpr std::uint64_t blockSize = 64 * 1024;

    struct Slot
    {
        std::uint64_t block = UINT64_MAX;
        std::uint64_t lastUse = 0;
        std::uint64_t filled = 0;
        std::vector<std::uint8_t> data;
    };

    // Reads up to `length` bytes; fewer than `needed` is an error.
    std::uint64_t readAt(std::uint64_t at, std::uint8_t *into, std::uint64_t length,
                         std::uint64_t needed)
    {
        if (!m_file.seek(qint64(at)))
            reject("the file could not be read");
        std::uint64_t filled = 0;
        while (filled < length) {
            const qint64 got =
                m_file.read(reinterpret_cast<char *>(into + filled), qint64(length - filled));
            if (got <= 0)
                break;
            filled += std::uint64_t(got);
        }
        if (filled < needed)
            reject("the file ends early");
        return filled;
    }

    QFile &m_file;
    std::uint64_t m_size;
    std::array<Slot, 8> m_slots;
    std::vector<std::uint8_t> m_large;
    std::uint64_t m_clock = 0;
};

template <class Source> class RootValueReader
{
public:
    RootValueReader(Source &source, const BinaryPropertyListLimits &limits)
        : m_table(source), m_limits(limits), m_objectCap(limits.maxObjects + 1),
          m_byteCap(limits.maxPayloadBytes + 1)
    {
    }

    QVariantMap read(const QStringList &keys)
    {
        m_table.readTrailer();
        if (m_table.count() > m_limits.maxObjects)
            reject("too many objects");
        const Object root =
            m_table.parse(m_table.offsetOf(m_table.top()), m_limits.maxPayloadBytes);
        if (root.type != Dictionary)
            throw PropertyListError(QStringLiteral("The property list is not a dictionary."));
        if (root.refCount >= m_objectCap)
            reject("expands to too many objects");
        // The root is open while its values are read: a value that holds it is a loop.
        m_open.insert(m_table.top());

        const std::uint64_t pairs = root.refCount / 2;
        QVariantMap result;
        std::uint64_t nodes = 0;
        std::uint64_t payload = 0;
        for (std::uint64_t i = 0; i < pairs; ++i) {
            const std::uint64_t keyIndex = m_table.childAt(root, i);
            const QString key = keyOf(keyIndex);
            if (!keys.contains(key))
                continue;
            const std::uint64_t valueIndex = m_table.childAt(root, pairs + i);
            if (m_open.count(valueIndex))
                reject("an object contains itself");
            const Value &value = valueOf(valueIndex);
            nodes = saturatingAdd(nodes, value.nodes, m_objectCap);
            payload = saturatingAdd(payload, value.payload, m_byteCap);
            if (nodes >= m_objectCap)
                reject("expands to too many objects");
            if (payload >= m_byteCap)
                reject("expands to too much data");
            // Later duplicates win, as in a full decode.
            result.insert(key, value.value);
        }
        return result;
    }

    std::optional<QVariant> readValue(const QStringList &keyPath)
    {
        m_table.readTrailer();
        if (m_table.count() > m_limits.maxObjects)
            reject("too many objects");
        std::uint64_t index = m_table.top();
        for (const QString &wanted : keyPath) {
            const Object dictionary =
                m_table.parse(m_table.offsetOf(index), m_limits.maxPayloadBytes);
            if (dictionary.type != Dictionary)
                throw PropertyListError(
                    QStringLiteral("The value on the way to \"%1\" is not a dictionary.")
                        .arg(keyPath.join(u'.')));
            // Every dictionary on the way is open: a value that holds one is a loop.
            m_open.insert(index);
            const std::uint64_t pairs = dictionary.refCount / 2;
            std::optional<std::uint64_t> found;
            for (std::uint64_t i = 0; i < pairs; ++i) {
                // Later duplicates win, as in a full decode.
                if (keyOf(m_table.childAt(dictionary, i)) == wanted)
                    found = m_table.childAt(dictionary, pairs + i);
            }
            if (!found)
                return std::nullopt;
            if (m_open.count(*found))
                reject("an object contains itself");
            index = *found;
        }
        return valueOf(index).value;
    }

private:
    struct Value
    {
        QVariant value;
        std::uint64_t nodes = 1;   // expanded, saturated
        std::uint64_t payload = 0; // expanded, saturated
        std::uint32_t height = 0;  // containers below and including it
        bool string = false;
    };

    QString keyOf(std::uint64_t index)
    {
        if (const auto it = m_done.find(index); it != m_done.end() && it->second.string)
            return it->second.value.toString();
        const Object object = m_table.parse(m_table.offsetOf(index), m_limits.maxPayloadBytes);
        if (!object.string())
            throw PropertyListError(QStringLiteral("A dictionary key is not a string."));
        return stringOf(object);
    }

    // Post-order walk with an explicit stack, each object decoded once: a shared object
    // is shared in the result too (Qt's containers copy on write), while the limits
    // count it at every place it appears, as the full decode would expand it.
    const Value &valueOf(std::uint64_t start)
    {
        if (const auto it = m_done.find(start); it != m_done.end())
            return it->second;
        struct Frame
        {
            std::uint64_t index;
            Object object;
            std::uint64_t next = 0;
        };
        std::vector<Frame> stack;
        auto open = [&](std::uint64_t index) {
            m_open.insert(index);
            stack.push_back(
                Frame{index, m_table.parse(m_table.offsetOf(index), m_limits.maxPayloadBytes)});
            // With the root one level above the stack, as the checker counts it.
            if (stack.size() > std::size_t(m_limits.maxDepth))
                reject("nested too deeply");
        };
        open(start);
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next < frame.object.refCount) {
                const std::uint64_t child = m_table.childAt(frame.object, frame.next++);
                if (m_open.count(child))
                    reject("an object contains itself");
                if (!m_done.count(child))
                    open(child);
                continue;
            }
            Value value = finish(frame.object);
            m_done.emplace(frame.index, std::move(value));
            m_open.erase(frame.index);
            stack.pop_back();
        }
        return m_done.at(start);
    }

    Value finish(const Object &object)
    {
        Value result;
        result.payload = object.payloadBytes();
        result.height = object.container() ? 1 : 0;
        for (std::uint64_t i = 0; i < object.refCount; ++i) {
            const Value &child = m_done.at(m_table.childAt(object, i));
            result.nodes = saturatingAdd(result.nodes, child.nodes, m_objectCap);
            result.payload = saturatingAdd(result.payload, child.payload, m_byteCap);
            result.height = std::max(result.height, child.height + 1);
        }
        if (result.nodes >= m_objectCap)
            reject("expands to too many objects");
        if (result.payload >= m_byteCap)
            reject("expands to too much data");
        // One more level for the root dictionary.
        if (std::uint64_t(result.height) + 1 > std::uint64_t(m_limits.maxDepth))
            reject("nested too deeply");

        switch (object.type) {
        case Array:
        case Set: {
            QVariantList list;
            list.reserve(qsizetype(object.refCount));
            for (std::uint64_t i = 0; i < object.refCount; ++i)
                list.append(m_done.at(m_table.childAt(object, i)).value);
            result.value = list;
            return result;
        }
        case Dictionary: {
            QVariantMap map;
            const std::uint64_t pairs = object.refCount / 2;
            for (std::uint64_t i = 0; i < pairs; ++i) {
                const Value &key = m_done.at(m_table.childAt(object, i));
                if (!key.string)
                    throw PropertyListError(QStringLiteral("A dictionary key is not a string."));
                map.insert(key.value.toString(),
                           m_done.at(m_table.childAt(object, pairs + i)).value);
            }
            result.value = map;
            return result;
        }
        case AsciiString:
        case Utf16String:
            result.value = stringOf(object);
            result.string = true;
            return result;
        default:
            result.value = scalarOf(object);
            return result;
        }
    }

    QString stringOf(const Object &object)
    {
        const std::uint8_t *at = m_table.dataOf(object);
        const qsizetype length = qsizetype(object.dataBytes);
        // Eight-bit strings are taken as UTF-8, as the full decode does.
        if (object.type == AsciiString)
            return QString::fromUtf8(reinterpret_cast<const char *>(at), length);
        QString text(length / 2, Qt::Uninitialized);
        char16_t *units = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < length / 2; ++i)
            units[i] = char16_t((at[2 * i] << 8) | at[2 * i + 1]);
        return text;
    }

    QVariant scalarOf(const Object &object)
    {
        const std::uint8_t *at = m_table.dataOf(object);
        switch (object.type) {
        case Simple:
            if (object.info == 0x8 || object.info == 0x9)
                return QVariant(object.info == 0x9);
            break;
        case Integer:
            // One to four bytes are unsigned, eight are signed; sixteen were checked to
            // hold a value that fits in the low eight.
            if (object.info == 4)
                return QVariant(qlonglong(Table<Source>::bigEndian(at + 8, 8)));
            return QVariant(
                qlonglong(std::int64_t(Table<Source>::bigEndian(at, object.dataBytes))));
        case Real:
            if (object.info == 2) {
                const std::uint32_t bits = std::uint32_t(Table<Source>::bigEndian(at, 4));
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return QVariant(double(value));
            }
            return QVariant(doubleFromBits(Table<Source>::bigEndian(at, 8)));
        case Date: {
            const double seconds = doubleFromBits(Table<Source>::bigEndian(at, 8));
            const auto whole = std::int64_t(seconds);
            const auto micros = std::int64_t((seconds - double(whole)) * 1000000);
            return QVariant(dateFromReference(whole, micros));
        }
        case Data:
            return QVariant(
                QByteArray(reinterpret_cast<const char *>(at), qsizetype(object.dataBytes)));
        default:
            break;
        }
        throw PropertyListError(
            QStringLiteral("The property list holds a value of an unsupported type."));
    }

    Table<Source> m_table;
    const BinaryPropertyListLimits &m_limits;
    const std::uint64_t m_objectCap;
    const std::uint64_t m_byteCap;
    std::unordered_map<std::uint64_t, Value> m_done;
    std::unordered_set<std::uint64_t> m_open;
};

// Runs `read` on a reader over the file at `path`, read unbuffered: only the parts the
// reader asks for are read.
template<typename Read>
auto withFileReader(const QString &path, const BinaryPropertyListLimits &limits, Read read)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw PropertyListError(
            QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    FileSource source(file);
    RootValueReader<FileSource> reader(source, limits);
    return read(reader);
}

} // namespace

QVariantMap readBinaryPropertyListRootValues(const QByteArray &bytes, const QStringList &keys,
                                             const BinaryPropertyListLimits &limits)
{
    MemorySource source(bytes.constData(), std::uint64_t(bytes.size()));
    return RootValueReader<MemorySource>(source, limits).read(keys);
}

QVariantMap readBinaryPropertyListFileRootValues(const QString &path, const QStringList &keys,
                                                 const BinaryPropertyListLimits &limits)
{
    return withFileReader(path, limits, [&keys](auto &reader) { return reader.read(keys); });
}

std::optional<QVariant> readBinaryPropertyListFileValue(const QString &path,
                                                        const QStringList &keyPath,
                                                        const BinaryPropertyListLimits &limits)
{
    return withFileReader(path, limits,
                          [&keyPath](auto &reader) { return reader.readValue(keyPath); });
}
