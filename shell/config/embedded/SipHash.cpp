/*
 * Computes a 128-bit SipHash with caller-chosen compression and finalisation round counts. The
 * keys seed a four-word state, each little-endian 8-byte word is absorbed, and a final word
 * carries the leftover bytes and the length. Two finalisation passes then give the two halves of
 * the result.
 */
#include "config/embedded/SipHash.h"

#include <bit>

namespace config
{

namespace
{

struct State {
    std::uint64_t v0, v1, v2, v3;

    void rounds(int count)
    {
        for (int i = 0; i < count; ++i) {
            v0 += v1;
            v1 = std::rotl(v1, 13) ^ v0;
            v0 = std::rotl(v0, 32);
            v2 += v3;
            v3 = std::rotl(v3, 16) ^ v2;
            v0 += v3;
            v3 = std::rotl(v3, 21) ^ v0;
            v2 += v1;
            v1 = std::rotl(v1, 17) ^ v2;
            v2 = std::rotl(v2, 32);
        }
    }

    void absorb(std::uint64_t m, int compressionRounds)
    {
        v3 ^= m;
        rounds(compressionRounds);
        v0 ^= m;
    }

    std::uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// The byte order is fixed as little-endian, so the hash does not depend on the host.
std::uint64_t loadLe(const std::uint8_t *p, std::size_t count)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= std::uint64_t(p[i]) << (8 * i);
    return word;
}

} // namespace

SipHash128 sipHash128(
    int compressionRounds, int finalRounds, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data)
{
    // 0xee in v1 is what distinguishes the 128-bit form from the 64-bit one.
    State s { k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
        k1 ^ 0x7465646279746573ULL };

    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8)
        s.absorb(loadLe(data.data() + i, 8), compressionRounds);
    // Shifting by 56 keeps only the low byte of the length. An 11-byte input absorbs one full
    // word, then 3 bytes with 11 in the top byte; empty input gives a last word holding only zero.
    const std::uint64_t last = loadLe(data.data() + whole, data.size() - whole) | (std::uint64_t(data.size()) << 56);
    s.absorb(last, compressionRounds);

    s.v2 ^= 0xee;
    s.rounds(finalRounds);
    const std::uint64_t h1 = s.sum();
    s.v1 ^= 0xdd;
    s.rounds(finalRounds);
    return { h1, s.sum() };
}

} // namespace config
