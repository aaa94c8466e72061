/*
 * Unpacks a zip archive into a folder, one entry at a time, with a libarchive reader feeding a
 * libarchive disk writer. Each header is counted, checked, given its full path and a reduced mode,
 * and written, and a regular file's data follows before the next header is read. The entry count
 * and the byte budget run over the whole archive. The first failure ends the run with its own
 * result, and what was unpacked by then is not removed here.
 */
#include "platform/linux/LibarchiveZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace zovovazi {

namespace {

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
// Freeing also closes a writer that is still open, which serves the early returns, but the deleter
// drops the result. The normal path therefore closes explicitly first.
struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// Drops setuid, setgid, sticky and the write bits of group and others: 04775 becomes 0755, 0664
// becomes 0644.
constexpr mode_t kExtractedModeMask = 0755;
constexpr std::size_t kReadBlockBytes = 64 * 1024;

ArchiveEntryType typeOf(archive_entry* entry) {
    // Asked first, because an entry that is a hard link can also carry the file type of a regular
    // file.
    if (archive_entry_hardlink(entry) != nullptr) {
        return ArchiveEntryType::hardLink;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            return ArchiveEntryType::regularFile;
        case AE_IFDIR:
            return ArchiveEntryType::directory;
        case AE_IFLNK:
            return ArchiveEntryType::symbolicLink;
        default:
            return ArchiveEntryType::other;
    }
}

// Copies the entry's data, counting it against what the archive may still unpack.
ArchiveExtraction copyData(archive* reader, archive* writer, std::uint64_t& bytesLeft) {
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            // Means that this entry's data is complete, not the archive.
            return ArchiveExtraction::extracted;
        }
        // libarchive's codes grow more negative with severity, so a warning goes on and only worse
        // results stop. The other tests against ARCHIVE_WARN work the same way.
        if (status < ARCHIVE_WARN) {
            return ArchiveExtraction::unreadable;
        }
        // Compared before subtracting, as the unsigned budget would wrap around. With 100 bytes
        // left, a block of 64 leaves 36 and a second one of 64 is refused before it is written.
        if (size > bytesLeft) {
            return ArchiveExtraction::tooLarge;
        }
        bytesLeft -= size;
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return ArchiveExtraction::writeFailed;
        }
    }
}

}  // namespace

ArchiveExtraction LibarchiveZipExtractor::extractZip(const std::filesystem::path& archivePath,
                                                     const std::filesystem::path& destination,
                                                     const ArchiveLimits& limits) {
    const std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    const std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
    if (reader == nullptr || writer == nullptr) {
        return ArchiveExtraction::writeFailed;
    }
    archive_read_support_format_zip(reader.get());
    // Names are checked before they are joined to the destination, which is absolute: the check stands in
    // for the refusal of absolute paths.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
        return ArchiveExtraction::unreadable;
    }

    std::size_t entries = 0;
    std::uint64_t bytesLeft = limits.maxTotalBytes;
    while (true) {
        archive_entry* entry = nullptr;
        // The entry belongs to the reader, which reuses it for the next header, so it is not freed
        // here.
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            return ArchiveExtraction::unreadable;
        }
        // Folders and links count too: with a limit of 3, the fourth header ends the run.
        if (++entries > limits.maxEntries) {
            return ArchiveExtraction::tooManyEntries;
        }
        const char* name = archive_entry_pathname(entry);
        const char* target = archive_entry_symlink(entry);
        const ArchiveEntryHeader header{name != nullptr ? name : "", typeOf(entry),
                                        target != nullptr ? target : ""};
        if (name == nullptr || !isSafeArchiveEntry(header)) {
            return ArchiveExtraction::refusedEntry;
        }
        // Stops an entry that declares too much before its file is created. The declared size may
        // be absent or too small, so copyData counts the real bytes as well.
        if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > bytesLeft) {
            return ArchiveExtraction::tooLarge;
        }
        // The check needs the name as stored. Joining comes after it because "/" with an absolute
        // right side drops the destination: "/a" / "/b" is "/b".
        archive_entry_set_pathname(entry, (destination / header.name).c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & kExtractedModeMask);
        // An item the disk writer will not create gives the same result as a name that failed the
        // check.
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            return ArchiveExtraction::refusedEntry;
        }
        if (header.type == ArchiveEntryType::regularFile) {
            if (const ArchiveExtraction copied = copyData(reader.get(), writer.get(), bytesLeft);
                copied != ArchiveExtraction::extracted) {
                return copied;
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return ArchiveExtraction::writeFailed;
        }
    }
    // Closing applies folder times and modes that libarchive puts off until the contents are
    // written, so a failure here still counts.
    return archive_write_close(writer.get()) < ARCHIVE_WARN ? ArchiveExtraction::writeFailed
                                                            : ArchiveExtraction::extracted;
}

}  // namespace zovovazi
