#pragma once

#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace zovovazi::testing {

// One entry of a test archive, written as its header says, however unsafe.
struct ZipEntry {
    enum class Type { file, directory, symbolicLink };
    std::string name;
    Type type = Type::file;
    std::string contents;  // of a file
    unsigned mode = 0644;
    std::string target;  // of a link

    static ZipEntry file(std::string name, std::string contents, unsigned mode = 0644) {
        return ZipEntry{std::move(name), Type::file, std::move(contents), mode, {}};
    }
    static ZipEntry directory(std::string name, unsigned mode = 0755) {
        return ZipEntry{std::move(name), Type::directory, {}, mode, {}};
    }
    static ZipEntry link(std::string name, std::string target) {
        return ZipEntry{std::move(name), Type::symbolicLink, {}, 0777, std::move(target)};
    }
};

// A zip archive of the entries, made with libarchive.
Bytes makeZipArchive(const std::vector<ZipEntry>& entries);

}  // namespace zovovazi::testing
