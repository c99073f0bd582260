// A linear search as a plain loop (internal). The standard library's std::find is unrolled four
// times; on the library's short lists that buys nothing and costs flash at every use.
#pragma once

namespace sensor::util {

// The first position in [first, last) equal to value; last when none.
template <class It, class T>
It findFirst(It first, It last, const T& value) {
    while (first != last && !(*first == value)) ++first;
    return first;
}

}  // namespace sensor::util
