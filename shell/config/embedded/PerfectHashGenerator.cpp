/*
 * Builds the hash-and-displace layout that PerfectHashMap lookups rely on. generatePerfectHash()
 * rejects duplicate keys, then tries map keys from a fixed SplitMix64 sequence. For each
 * candidate, tryLayout() hashes every key with hashParts(), groups the keys into buckets by g, and
 * searches displacement pairs bucket by bucket until every key has its own slot. Entries must then
 * be stored in slotOrder, because lookups compute the same slot.
 */
#include "config/embedded/PerfectHashGenerator.h"

#include "config/embedded/SipHash.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>

namespace config
{

HashParts hashParts(std::uint64_t mapKey, std::string_view text)
{
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    const SipHash128 h = sipHash13(0, mapKey, bytes);
    // g comes from the high half of h1, f1 from its low half and f2 from the low half of h2; g
    // picks the bucket, while f1 and f2 feed displace().
    return { static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
        static_cast<std::uint32_t>(h.h2) };
}

namespace
{

constexpr std::size_t kKeysPerBucket = 5;
constexpr int kMaxAttempts = 10000;

// SplitMix64: a fixed sequence of candidate keys, so a given file set always yields the same table.
std::uint64_t nextCandidate(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

bool tryLayout(std::span<const std::string> keys, std::uint64_t mapKey, PerfectHashLayout &layout)
{
    const std::size_t n = keys.size();
    // Rounded up: 12 keys give 3 buckets, and 0 keys give none, which succeeds at once with an
    // empty layout.
    const std::size_t bucketCount = (n + kKeysPerBucket - 1) / kKeysPerBucket;

    std::vector<HashParts> hashes;
    hashes.reserve(n);
    std::vector<std::vector<std::size_t>> buckets(bucketCount);
    for (std::size_t i = 0; i < n; ++i) {
        hashes.push_back(hashParts(mapKey, keys[i]));
        buckets[hashes.back().g % bucketCount].push_back(i);
    }

    std::vector<std::size_t> bucketOrder(bucketCount);
    std::iota(bucketOrder.begin(), bucketOrder.end(), 0);
    // The largest buckets are placed first, while most slots are still free; the stable sort keeps
    // ties in index order, so the result stays deterministic.
    std::stable_sort(bucketOrder.begin(), bucketOrder.end(),
        [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    std::vector<std::size_t> slots(n, kFree);
    std::vector<Displacement> displacements(bucketCount, Displacement { 0, 0 });
    // Slots tried for the current pair carry the current generation, so a bucket whose keys
    // collide with each other is rejected without clearing anything.
    std::vector<std::uint64_t> tried(n, 0);
    std::uint64_t generation = 0;

    for (std::size_t bucket : bucketOrder) {
        const auto &members = buckets[bucket];
        bool placed = members.empty();
        // Every pair with d1 and d2 below n is tried, up to n squared pairs per bucket; an empty
        // bucket keeps {0, 0}.
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++generation;
                const Displacement d { d1, d2 };
                bool fits = true;
                for (std::size_t member : members) {
                    const std::size_t slot = displace(hashes[member], d) % static_cast<std::uint32_t>(n);
                    if (slots[slot] != kFree || tried[slot] == generation) {
                        fits = false;
                        break;
                    }
                    tried[slot] = generation;
                }
                if (!fits)
                    continue;
                for (std::size_t member : members)
                    slots[displace(hashes[member], d) % static_cast<std::uint32_t>(n)] = member;
                displacements[bucket] = d;
                placed = true;
            }
        }
        // One bucket that cannot be placed discards this map key entirely, and the caller moves on
        // to the next candidate.
        if (!placed)
            return false;
    }

    layout.key = mapKey;
    layout.displacements = std::move(displacements);
    layout.slotOrder = std::move(slots);
    return true;
}

} // namespace

PerfectHashLayout generatePerfectHash(std::span<const std::string> keys)
{
    // Two equal keys hash identically and would always want the same slot, so every attempt would
    // fail; checking first gives a distinct error.
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
        throw std::invalid_argument("duplicate key in perfect hash input");

    std::uint64_t state = 0;
    PerfectHashLayout layout;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (tryLayout(keys, nextCandidate(state), layout))
            return layout;
    }
    throw std::runtime_error("no perfect hash layout found");
}

} // namespace config
