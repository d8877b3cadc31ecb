#include "foundation/BinaryPropertyListCheck.h"

#include "foundation/BinaryPropertyListTable.h"

#include <algorithm>
#include <vector>

using namespace bplist;

void checkBinaryPropertyList(const QByteArray &bytes, const BinaryPropertyListLimits &limits)
{
    if (!bytes.startsWith("bplist"))
        return;

    MemorySource source(bytes.constData(), std::uint64_t(bytes.size()));
    Table table(source);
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
        Object object;
        uint64_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](uint64_t index) {
        state[index] = Open;
        stack.push_back(Frame{index, table.parse(table.offsetOf(index), limits.maxPayloadBytes)});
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
        uint64_t b = frame.object.payloadBytes();
        uint16_t h = frame.object.container() ? 1 : 0;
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
