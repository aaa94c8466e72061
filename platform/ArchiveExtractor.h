#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zovovazi {

enum class ArchiveEntryType { regularFile, directory, symbolicLink, hardLink, other };

// One entry of an archive as its header tells it.
struct ArchiveEntryHeader {
    std::string name;
    ArchiveEntryType type = ArchiveEntryType::other;
    // The target of a symbolic link, as written in the archive.
    std::string linkTarget;
};

// Whether the entry may be written below the folder it is unpacked into: a non-empty relative name without
// ".." parts, naming a regular file, a directory or a symbolic link whose relative target, read from the
// link's own folder, stays inside the top-level folder the link lies in. Hard links and every other type
// are refused.
bool isSafeArchiveEntry(const ArchiveEntryHeader& entry);

// What one archive may hold at most.
struct ArchiveLimits {
    std::size_t maxEntries = 0;
    std::uint64_t maxTotalBytes = 0;  // of the unpacked files together
};

enum class ArchiveExtraction {
    extracted,
    unreadable,    // not an archive of the format, or damaged
    refusedEntry,  // an entry that isSafeArchiveEntry refuses, or one that would be written through a link
    tooManyEntries,
    tooLarge,
    writeFailed,
};

// Unpacks archives into a folder. Entries are written only below it, never over anything that exists,
// with no mode bits beyond 0755. After a failure the folder may hold part of the archive.
class ArchiveExtractor {
  public:
    virtual ~ArchiveExtractor() = default;
    virtual ArchiveExtraction extractZip(const std::filesystem::path& archive,
                                         const std::filesystem::path& destination,
                                         const ArchiveLimits& limits) = 0;
};

}  // namespace zovovazi
