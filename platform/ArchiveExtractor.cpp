/*
 * Decides from the header alone whether an archive entry may be unpacked, without touching the
 * disk. The name is first split into plain parts, and a symbolic link's target is then walked from
 * those parts. The parts are views into the entry's strings, so they are valid only while the
 * entry is.
 */
#include "platform/ArchiveExtractor.h"

#include <algorithm>
#include <vector>

namespace zovovazi {

namespace {

// The parts of a slash-separated path, without empty and "." parts; none when a part is "..".
bool splitPlainParts(std::string_view path, std::vector<std::string_view>& parts) {
    std::size_t start = 0;
    // The bound is inclusive so that the piece after the last slash is also seen; for "a/" that
    // piece is empty and is dropped. Without a further slash, end is the path's size and start
    // moves past it, which ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// The link's target resolved by its text alone, from the folder the link lies in.
bool resolvesInsideTopFolder(const std::vector<std::string_view>& linkParts, std::string_view target) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    // Leaves out the link's own name, since a relative target starts at its folder. This needs at
    // least one part, which the caller has checked.
    std::vector<std::string_view> resolved(linkParts.begin(), linkParts.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (resolved.empty()) {
                return false;
            }
            resolved.pop_back();
        } else if (!part.empty() && part != ".") {
            resolved.push_back(part);
        }
        start = end + 1;
    }
    // For the link "App/lib/cur", the target "../bin/x" resolves to App, bin, x and passes, while
    // "../../Other" resolves to Other and is refused. A link at the top level starts with no
    // folder, so it passes only when its target begins with the link's own name.
    return !resolved.empty() && resolved.front() == linkParts.front();
}

}  // namespace

bool isSafeArchiveEntry(const ArchiveEntryHeader& entry) {
    if (entry.name.empty() || entry.name.front() == '/') {
        return false;
    }
    std::vector<std::string_view> parts;
    // A name such as "./" splits without error but leaves no parts, so it is refused too.
    if (!splitPlainParts(entry.name, parts) || parts.empty()) {
        return false;
    }
    switch (entry.type) {
        case ArchiveEntryType::regularFile:
        case ArchiveEntryType::directory:
            return true;
        case ArchiveEntryType::symbolicLink:
            return resolvesInsideTopFolder(parts, entry.linkTarget);
        case ArchiveEntryType::hardLink:
        case ArchiveEntryType::other:
            return false;
    }
    return false;
}

}  // namespace zovovazi
