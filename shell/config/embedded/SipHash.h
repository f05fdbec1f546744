#pragma once

#include <cstdint>
#include <span>

namespace config
{

struct SipHash128 {
    std::uint64_t h1;
    std::uint64_t h2;
};

// SipHash with c compression and d finalisation rounds, 128-bit output. The embedded-file table
// uses the 1-3 variant; 2-4 is exposed so the implementation can be checked against the
// published reference vectors.
SipHash128 sipHash128(
    int compressionRounds, int finalRounds, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data);

inline SipHash128 sipHash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data)
{
    return sipHash128(1, 3, k0, k1, data);
}

} // namespace config
