#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/Bytes.h"

// The entity tag of a served slide image, which lets a phone poll with If-None-Match.
namespace zovovazi::MacHttpETag {

// The 64-bit FNV-1a hash of the bytes as 16 lower-case hexadecimal digits; empty for no bytes.
std::string computeHex(std::span<const std::uint8_t> bytes);

// The tag of the bytes last asked about, kept with a copy of them: asking again about the same bytes costs
// a comparison instead of a hash.
class RememberedTag {
  public:
    const std::string& computeHex(std::span<const std::uint8_t> bytes);

  private:
    Bytes bytes_;
    std::string tag_;
};

}  // namespace zovovazi::MacHttpETag
