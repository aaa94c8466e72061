#pragma once

#include <cstddef>

namespace zovovazi::bench {

// How many times operator new has run in this process; linking AllocationCounter.cpp replaces the global
// operator new and delete with counting ones.
std::size_t allocationCount();

}  // namespace zovovazi::bench
