#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace config
{

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

template <class Value> struct MapEntry {
    std::string_view key;
    Value value;
};

// Hash-and-displace perfect hash over a fixed key set: one hash and one comparison per lookup.
// The key and displacements are produced at build time by generatePerfectHash().
template <class Value> struct PerfectHashMap {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const MapEntry<Value>> entries;
};

struct HashParts {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};

// SipHash-1-3-128 of the key's bytes with the key words (0, mapKey).
HashParts hashParts(std::uint64_t mapKey, std::string_view text);

inline std::uint32_t displace(HashParts hash, Displacement d)
{
    return d.d2 + hash.f1 * d.d1 + hash.f2; // wraps modulo 2^32 by design
}

// The slot a key would occupy; only meaningful for a map with at least one entry.
inline std::size_t slotOf(HashParts hash, std::span<const Displacement> displacements, std::size_t entryCount)
{
    const Displacement d = displacements[hash.g % displacements.size()];
    return displace(hash, d) % static_cast<std::uint32_t>(entryCount);
}

template <class Value> const Value *find(const PerfectHashMap<Value> &map, std::string_view key)
{
    if (map.displacements.empty() || map.entries.empty())
        return nullptr;
    const MapEntry<Value> &entry = map.entries[slotOf(hashParts(map.key, key), map.displacements, map.entries.size())];
    return entry.key == key ? &entry.value : nullptr;
}

} // namespace config
