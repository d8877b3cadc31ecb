#pragma once

#include <algorithm>
#include <vector>

// The middle of a benchmark's rounds: one slow round (a page fault, another process)
// does not move it.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
