/*
 * Checks the perfect-hash generator against sets of asset paths. Each test builds a layout from
 * keys, then either compares layouts or loads a PerfectHashMap whose entries are placed in the
 * layout's slot order and looks up every key. The paths come from a seeded generator, so each run
 * sees the same keys. The cases cover one key, counts on either side of a multiple of five, a few
 * hundred keys, no keys and a repeated key.
 */
#include "config/embedded/PerfectHashGenerator.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace config;

namespace
{

// Returns `count` distinct paths, each "/assets/" plus twelve lowercase letters, sorted because
// they pass through a std::set. The set also drops any repeated draw, so the loop runs until there
// are exactly `count` paths; the same seed gives the same list.
std::vector<std::string> randomPaths(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::set<std::string> paths;
    while (paths.size() < count) {
        std::string path = "/assets/";
        for (int i = 0; i < 12; ++i)
            path.push_back(static_cast<char>(letter(random)));
        paths.insert(path);
    }
    return { paths.begin(), paths.end() };
}

} // namespace

TEST(PerfectHash, EveryKeyLandsInItsOwnSlotAndIsFound)
{
    // The count doubles as the seed, so each size gets its own keys; 5 and 6 sit on either side of
    // the step in the displacement count checked below.
    for (std::size_t count : { 1u, 2u, 5u, 6u, 51u, 300u }) {
        const auto keys = randomPaths(count, unsigned(count));
        const PerfectHashLayout layout = generatePerfectHash(keys);
        // One displacement per five keys, rounded up: 1 key gives 1, 6 give 2, 51 give 11, 300
        // give 60.
        ASSERT_EQ(layout.displacements.size(), (count + 4) / 5) << count;
        ASSERT_EQ(layout.slotOrder.size(), count);
        // slotOrder must be a permutation of key indices, so no two keys share a slot.
        EXPECT_EQ(std::set<std::size_t>(layout.slotOrder.begin(), layout.slotOrder.end()).size(), count);

        std::vector<MapEntry<std::size_t>> entries;
        // Slot s holds the key numbered slotOrder[s], with that number as its value, so each hit
        // can be checked against the key's position in `keys`.
        for (std::size_t index : layout.slotOrder)
            entries.push_back({ keys[index], index });
        const PerfectHashMap<std::size_t> map { layout.key, layout.displacements, entries };
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::size_t *found = find(map, keys[i]);
            ASSERT_NE(found, nullptr) << keys[i];
            EXPECT_EQ(*found, i);
            // Near misses, with one character appended or the leading slash dropped, must not
            // return a neighbouring entry.
            EXPECT_EQ(find(map, keys[i] + "x"), nullptr);
            EXPECT_EQ(find(map, keys[i].substr(1)), nullptr);
        }
    }
}

TEST(PerfectHash, SameKeysGiveTheSameTable)
{
    const auto keys = randomPaths(51, 3);
    // Generation must be deterministic: two runs on the same keys must pick the same hash key and
    // the same slot order.
    const PerfectHashLayout a = generatePerfectHash(keys);
    const PerfectHashLayout b = generatePerfectHash(keys);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.slotOrder, b.slotOrder);
}

TEST(PerfectHash, EmptyMapFindsNothing)
{
    const PerfectHashLayout layout = generatePerfectHash({});
    EXPECT_TRUE(layout.displacements.empty());
    // An empty layout still carries a key, so a map with no displacements or entries can be
    // searched, and both a path and the empty string miss.
    const PerfectHashMap<int> map { layout.key, {}, {} };
    EXPECT_EQ(find(map, "/index.html"), nullptr);
    EXPECT_EQ(find(map, ""), nullptr);
}

TEST(PerfectHash, DuplicateKeysAreRejected)
{
    const std::vector<std::string> keys = { "/a", "/b", "/a" };
    // Two equal keys cannot each get a slot of their own, so generation must throw
    // std::invalid_argument.
    EXPECT_THROW(generatePerfectHash(keys), std::invalid_argument);
}
