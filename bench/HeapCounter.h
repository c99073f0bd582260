// Heap figures of a benchmark program: while counting is on, every allocation and release of
// the process (the library's, TinyXML's, the C++ runtime's) moves a count of bytes in use,
// and the highest count is kept. The program's own malloc family forwards to the C library's.
#pragma once
#include <cstddef>

namespace heap_counter {

struct Figures {
    long long held;  // bytes in use now, counted from start()
    long long peak;  // the most bytes in use at any moment since start()
};

// Counting from zero, on.
void start();
// The figures so far; counting stays on.
Figures now();
// Counting off; the figures since start().
Figures stop();

}  // namespace heap_counter
