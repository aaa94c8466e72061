#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/BundleInfo.h"

namespace zovovazi {

// Bundle information files are small; a larger file is not read.
inline constexpr std::size_t kMaxPropertyListBytes = 1024 * 1024;

// The top-level dictionary of an XML or binary property list: its texts, integers, reals and booleans.
// Values of other types are left out. None when the bytes are no property list or its top level is no
// dictionary.
std::optional<BundleInfo::Dictionary> parsePropertyListDictionary(std::string_view bytes);

// The same for a regular file of at most kMaxPropertyListBytes; none for anything else.
std::optional<BundleInfo::Dictionary> readPropertyListDictionary(const std::filesystem::path& path);

}  // namespace zovovazi
