/*
 * Builds a zip archive in memory with libarchive. Each entry is turned into a header, followed by
 * its contents when it is a non-empty file, and the writer hands the finished bytes to a callback
 * that appends them to the result. Names, modes and link targets go in unchecked, so a test can
 * make archives that an extractor should refuse.
 */
#include "tests/support/ZipArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

namespace zovovazi::testing {

namespace {

// Returning the full size tells libarchive that everything was taken.
la_ssize_t appendBytes(archive*, void* context, const void* data, std::size_t size) {
    auto& bytes = *static_cast<Bytes*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
    return static_cast<la_ssize_t>(size);
}

mode_t fileTypeOf(ZipEntry::Type type) {
    switch (type) {
        case ZipEntry::Type::file:
            return AE_IFREG;
        case ZipEntry::Type::directory:
            return AE_IFDIR;
        case ZipEntry::Type::symbolicLink:
            return AE_IFLNK;
    }
    return AE_IFREG;
}

}  // namespace

Bytes makeZipArchive(const std::vector<ZipEntry>& entries) {
    Bytes bytes;
    // Declared after the bytes and so destroyed before them: freeing an open writer may still call
    // appendBytes.
    const std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(writer.get());
    // Keeps libarchive from padding the end of the archive with zeros to a full block.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open(writer.get(), &bytes, nullptr, appendBytes, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer.get()));
    }
    for (const ZipEntry& item : entries) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                             archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_filetype(entry.get(), fileTypeOf(item.type));
        archive_entry_set_perm(entry.get(), item.mode);
        // A fixed time keeps the entry independent of when the test runs.
        archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
        if (item.type == ZipEntry::Type::symbolicLink) {
            archive_entry_set_symlink(entry.get(), item.target.c_str());
        }
        const bool hasData = item.type == ZipEntry::Type::file;
        archive_entry_set_size(entry.get(), hasData ? static_cast<la_int64_t>(item.contents.size()) : 0);
        // Error codes are negative and grow worse downwards, so a mere warning passes and only
        // real failures throw.
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) {
            throw std::runtime_error(archive_error_string(writer.get()));
        }
        if (hasData && !item.contents.empty()) {
            archive_write_data(writer.get(), item.contents.data(), item.contents.size());
        }
    }
    archive_write_close(writer.get());
    return bytes;
}

}  // namespace zovovazi::testing
