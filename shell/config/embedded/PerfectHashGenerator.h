#pragma once

#include "config/embedded/PerfectHashMap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace config
{

struct PerfectHashLayout {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    // slotOrder[slot] is the index, in the generator's input, of the key placed in that slot.
    std::vector<std::size_t> slotOrder;
};

// Finds a key and displacement pairs (one pair per five keys) under which every key lands in a
// slot of its own. Deterministic for a given key list. Throws std::invalid_argument on duplicate
// keys and std::runtime_error if no layout is found.
PerfectHashLayout generatePerfectHash(std::span<const std::string> keys);

} // namespace config
