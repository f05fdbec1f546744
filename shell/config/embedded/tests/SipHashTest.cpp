/*
 * Checks config::sipHash128 and sipHash13 against known 128-bit outputs. Messages are counting
 * bytes 00 01 .. length-1 under the reference key, and the lengths 0, 1, 7, 8, 15 and 63 fall on
 * both sides of the eight-byte block boundary. Together they cover empty input, partial final
 * blocks and exact multiples. The first test runs the general function as SipHash-2-4. The second
 * checks the 1-3 variant, first with the reference key and then with keys whose first word is 0.
 */
#include "config/embedded/SipHash.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string_view>
#include <vector>

using config::sipHash128;
using config::sipHash13;

namespace
{

// The reference key 00 01 .. 0f as the two little-endian key words.
constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// Returns a message of `length` bytes 0, 1, 2 and so on; std::iota on uint8_t would wrap after
// 255, but every length used here stays below that.
std::vector<std::uint8_t> countingMessage(std::size_t length)
{
    std::vector<std::uint8_t> message(length);
    std::iota(message.begin(), message.end(), std::uint8_t { 0 });
    return message;
}

// Lays the tag out as 16 bytes, h1 then h2, each word least significant byte first, to match how
// the expected tags are written: an h1 ending in ...0201 starts the array with 01 02.
std::array<std::uint8_t, 16> tagBytes(config::SipHash128 h)
{
    std::array<std::uint8_t, 16> out {};
    for (int i = 0; i < 8; ++i) {
        out[i] = std::uint8_t(h.h1 >> (8 * i));
        out[8 + i] = std::uint8_t(h.h2 >> (8 * i));
    }
    return out;
}

// A message length and the 16 bytes expected for it.
struct Vector {
    std::size_t length;
    std::array<std::uint8_t, 16> tag;
};

} // namespace

// Published SipHash-2-4 128-bit tags (reference key, message 00 01 .. length-1).
TEST(SipHash, MatchesPublishedSipHash24Vectors)
{
    const Vector vectors[] = {
        { 0, { 0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93 } },
        { 1, { 0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45 } },
        { 7, { 0xa1, 0xf1, 0xeb, 0xbe, 0xd8, 0xdb, 0xc1, 0x53, 0xc0, 0xb8, 0x4a, 0xa6, 0x1f, 0xf0, 0x82, 0x39 } },
        { 8, { 0x3b, 0x62, 0xa9, 0xba, 0x62, 0x58, 0xf5, 0x61, 0x0f, 0x83, 0xe2, 0x64, 0xf3, 0x14, 0x97, 0xb4 } },
        { 15, { 0x54, 0x93, 0xe9, 0x99, 0x33, 0xb0, 0xa8, 0x11, 0x7e, 0x08, 0xec, 0x0f, 0x97, 0xcf, 0xc3, 0xd9 } },
        { 63, { 0x51, 0x50, 0xd1, 0x77, 0x2f, 0x50, 0x83, 0x4a, 0x50, 0x3e, 0x06, 0x9a, 0x97, 0x3f, 0xbd, 0x7c } },
    };
    for (const Vector &v : vectors) {
        const auto message = countingMessage(v.length);
        // The arguments 2 and 4 set the compression and finalization round counts, which makes
        // this SipHash-2-4.
        EXPECT_EQ(tagBytes(sipHash128(2, 4, kRefK0, kRefK1, message)), v.tag) << "length " << v.length;
    }
}

// SipHash-1-3-128 values from an independent model (siphash-vectors.py), which itself reproduces
// the published 2-4 tags above.
TEST(SipHash, MatchesIndependentSipHash13Model)
{
    // Expected h1 and h2 are given as whole words, so unlike the test above no byte reordering is
    // needed.
    struct Case {
        std::size_t length;
        std::uint64_t h1, h2;
    };
    const Case cases[] = {
        { 0, 0xbea58827b2bc7ee7ULL, 0x013030dd6adb62fdULL },
        { 7, 0xc3e0aaf223b98410ULL, 0x77ab4808c82e2fa6ULL },
        { 8, 0xb4dae3d5e1fe12aaULL, 0x99c7f935ab164f72ULL },
        { 15, 0x6c52bdb205557ec1ULL, 0x09017e1eeccd2129ULL },
        { 63, 0x6f42fe4ee300584cULL, 0xad6052a70a6b9f07ULL },
    };
    for (const Case &c : cases) {
        const auto h = sipHash13(kRefK0, kRefK1, countingMessage(c.length));
        EXPECT_EQ(h.h1, c.h1) << "length " << c.length;
        EXPECT_EQ(h.h2, c.h2) << "length " << c.length;
    }

    // Keyed as the file table keys it: first word 0.
    struct Text {
        std::uint64_t key;
        std::string_view text;
        std::uint64_t h1, h2;
    };
    const Text texts[] = {
        { 0, "/index.html", 0xecabb3e71ab20ea2ULL, 0x79047665bb50211aULL },
        { 0x9e3779b97f4a7c15ULL, "/assets/index-BTCZWoLG.js", 0x91d994a51917c792ULL, 0x023b6ac1434ec7b4ULL },
        { 7, "", 0xa8c1ff71ec7b4b2fULL, 0xc33a0cca755e96adULL },
    };
    for (const Text &t : texts) {
        // The string_view's characters are passed as bytes with no terminator. The empty text
        // checks a zero-length message under a nonzero second key word.
        const auto h = sipHash13(0, t.key, { reinterpret_cast<const std::uint8_t *>(t.text.data()), t.text.size() });
        EXPECT_EQ(h.h1, t.h1) << t.text;
        EXPECT_EQ(h.h2, t.h2) << t.text;
    }
}
