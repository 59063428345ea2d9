#pragma once
// A fast 64-bit hash of a record's bytes, taken eight bytes at a time, for
// telling whether two data sets hold the same records without keeping them.
// Not for anything that an adversary chooses: two records may share a hash by
// design, only rarely by chance. The value depends on the processor's byte
// order and is never stored.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace nv {

namespace recordHashDetail {

inline std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
inline std::uint64_t load4(const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// The full product of a and b, its two halves folded into one.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    // Without 128-bit integers: the 64-bit product, its high bits mixed down.
    const std::uint64_t product = a * (b | 1);
    return product ^ (product >> 29) ^ b;
#endif
}

inline constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull,
                                   k3 = 0x589965cc75374cc3ull;

}  // namespace recordHashDetail

// The hash of bytes: thirty-two bytes a step in two lanes whose products do
// not wait for each other, then sixteen, the last up to sixteen read as two
// words that may overlap; the length goes in, so that bytes and bytes plus a
// zero byte differ.
inline std::uint64_t hashBytes(std::string_view bytes) {
    using namespace recordHashDetail;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t h = k0 ^ (n * k3);
    if (n > 32) {
        std::uint64_t other = h ^ k2;
        for (; n > 32; n -= 32, p += 32) {
            h = fold(load8(p) ^ k1, load8(p + 8) ^ h);
            other = fold(load8(p + 16) ^ k3, load8(p + 24) ^ other);
        }
        h ^= other;
    }
    for (; n > 16; n -= 16, p += 16) h = fold(load8(p) ^ k1, load8(p + 8) ^ h);
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
        a = load8(p);
        b = load8(p + n - 8);
    } else if (n >= 4) {
        a = load4(p);
        b = load4(p + n - 4);
    } else if (n > 0) {
        a = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
            static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 | static_cast<unsigned char>(p[n - 1]);
    }
    return fold(a ^ k2 ^ bytes.size(), fold(b ^ h, k1) ^ k3);
}

// Takes one more record's hash into the running hash of a file, so that the
// same records in another order or split otherwise give another value.
inline std::uint64_t addRecordHash(std::uint64_t fileHash, std::uint64_t recordHash) {
    using namespace recordHashDetail;
    return fold(fileHash ^ recordHash, k2) + k0;
}

}  // namespace nv
