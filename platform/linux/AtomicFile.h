#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zovovazi {

// Replaces the file with the contents so that readers see the old file or the whole new one, never a part:
// makes its folder when missing, writes a temporary file beside it, syncs it to the disk and renames it over
// the file. The error of the first call that failed, none on success; a failed write leaves the old file.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    mode_t mode);

}  // namespace zovovazi
