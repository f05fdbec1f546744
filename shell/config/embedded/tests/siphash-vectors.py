#!/usr/bin/env python3
"""Independent SipHash-c-d 128-bit model used to derive the known-answer values in
SipHashTest.cpp. Checks itself against two published SipHash-2-4-128 vectors first."""
MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sip128(c, d, k0, k1, data):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D ^ 0xEE,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]

    def rounds(n):
        for _ in range(n):
            v[0] = (v[0] + v[1]) & MASK; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
            v[2] = (v[2] + v[3]) & MASK; v[3] = rotl(v[3], 16) ^ v[2]
            v[0] = (v[0] + v[3]) & MASK; v[3] = rotl(v[3], 21) ^ v[0]
            v[2] = (v[2] + v[1]) & MASK; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    padded = data[: len(data) - tail] + data[len(data) - tail:] + bytes(7 - tail) + bytes([len(data) & 0xFF])
    for i in range(0, len(padded), 8):
        m = int.from_bytes(padded[i:i + 8], "little")
        v[3] ^= m
        rounds(c)
        v[0] ^= m
    v[2] ^= 0xEE
    rounds(d)
    h1 = v[0] ^ v[1] ^ v[2] ^ v[3]
    v[1] ^= 0xDD
    rounds(d)
    h2 = v[0] ^ v[1] ^ v[2] ^ v[3]
    return h1, h2


REF_KEY = (int.from_bytes(bytes(range(8)), "little"), int.from_bytes(bytes(range(8, 16)), "little"))
published = {0: "a3817f04ba25a8e66df67214c7550293", 15: "5493e99933b0a8117e08ec0f97cfc3d9"}
for length, tag in published.items():
    h1, h2 = sip128(2, 4, *REF_KEY, bytes(range(length)))
    assert (h1.to_bytes(8, "little") + h2.to_bytes(8, "little")).hex() == tag, length

for length in (0, 7, 8, 15, 63):
    h1, h2 = sip128(1, 3, *REF_KEY, bytes(range(length)))
    print(f"reference key, {length:2} bytes: h1=0x{h1:016x} h2=0x{h2:016x}")
for key, text in ((0, b"/index.html"), (0x9E3779B97F4A7C15, b"/assets/index-BTCZWoLG.js"), (7, b"")):
    h1, h2 = sip128(1, 3, 0, key, text)
    print(f"keys (0, 0x{key:x}), {text!r}: h1=0x{h1:016x} h2=0x{h2:016x}")
