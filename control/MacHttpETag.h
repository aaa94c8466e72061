#pragma once

#include <cstdint>
#include <span>
#include <string>

// The entity tag of a served slide image, which lets a phone poll with If-None-Match.
namespace zovovazi::MacHttpETag {

// The 64-bit FNV-1a hash of the bytes as 16 lower-case hexadecimal digits; empty for no bytes.
std::string computeHex(std::span<const std::uint8_t> bytes);

}  // namespace zovovazi::MacHttpETag
