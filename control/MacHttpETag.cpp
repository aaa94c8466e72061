/*
 * Computes a content tag by folding each byte into a 64-bit hash, with a one-entry cache in front
 * of it.
 */
#include "control/MacHttpETag.h"

#include <algorithm>
#include <cstdio>

namespace zovovazi::MacHttpETag {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

}  // namespace

std::string computeHex(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    std::uint64_t hash = kFnvOffsetBasis;
    for (const std::uint8_t byte : bytes) {
        // The XOR must come before the multiplication, or the tags change; the unsigned product
        // wraps modulo 2^64 by design of the hash.
        hash ^= byte;
        hash *= kFnvPrime;
    }
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

const std::string& RememberedTag::computeHex(std::span<const std::uint8_t> bytes) {
    // A fresh object holds no bytes and an empty tag, which is already the right answer for empty
    // input.
    if (!std::ranges::equal(bytes, bytes_)) {
        bytes_.assign(bytes.begin(), bytes.end());
        tag_ = MacHttpETag::computeHex(bytes);
    }
    return tag_;
}

}  // namespace zovovazi::MacHttpETag
