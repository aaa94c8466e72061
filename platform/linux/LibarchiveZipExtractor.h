#pragma once

#include "platform/ArchiveExtractor.h"

namespace zovovazi {

// Zip archives through libarchive: each entry is checked with isSafeArchiveEntry, then written at the
// destination and its name with the secure-extraction flags (no ".." parts, nothing through a link, nothing
// over an existing item), never changing the working directory.
class LibarchiveZipExtractor final : public ArchiveExtractor {
  public:
    ArchiveExtraction extractZip(const std::filesystem::path& archive,
                                 const std::filesystem::path& destination,
                                 const ArchiveLimits& limits) override;
};

}  // namespace zovovazi
