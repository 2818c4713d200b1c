#pragma once
// What a piece of code allocates, counted by this test program's own operator new and delete
// (HeapPeak.cpp), so that a bound on the memory a decoder holds can be tested in any build.

#include <cstddef>

namespace kevo::test {

// The heap growth at its highest while a HeapPeak lives: what was allocated beyond what was live
// when it began, freed since or not. One at a time.
class HeapPeak {
public:
    HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;
    std::size_t Bytes() const;

private:
    std::size_t m_start;
};

} // namespace kevo::test
