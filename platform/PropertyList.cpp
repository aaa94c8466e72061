/*
 * Turns property list bytes, or the file holding them, into a flat dictionary of plain values by
 * way of libplist. The file reader only gathers bytes; the parser checks their size, builds the
 * node tree and converts the top-level entries one by one. Smart pointers own the tree, the
 * iterator and the copied strings, so early returns release them too.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

namespace zovovazi {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

std::optional<BundleInfo::Value> valueOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* raw = nullptr;
            plist_get_string_val(node, &raw);
            // The library hands out its own copy of the string, which has to be freed after it is
            // copied into the value.
            const std::unique_ptr<char, MallocFree> owned(raw);
            return raw != nullptr ? std::optional<BundleInfo::Value>(std::string(raw)) : std::nullopt;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The library keeps negative integers in their two's complement form.
            return BundleInfo::Value(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return BundleInfo::Value(value);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return BundleInfo::Value(value != 0);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<BundleInfo::Dictionary> parsePropertyListDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxPropertyListBytes) {
        return std::nullopt;
    }
    // Stays null when parsing fails, so the null check on root covers that case before the node
    // type is asked for.
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    const PlistNode root(raw);
    if (root == nullptr || plist_get_node_type(root.get()) != PLIST_DICT) {
        return std::nullopt;
    }
    BundleInfo::Dictionary dictionary;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(root.get(), &rawIterator);
    const std::unique_ptr<void, MallocFree> iterator(rawIterator);
    while (true) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        // The key is a copy to free in each round, while the item still belongs to the tree and
        // must not be freed. A null item marks the end.
        plist_dict_next_item(root.get(), iterator.get(), &rawKey, &item);
        const std::unique_ptr<char, MallocFree> key(rawKey);
        if (item == nullptr) {
            break;
        }
        if (key == nullptr) {
            continue;
        }
        if (std::optional<BundleInfo::Value> value = valueOf(item)) {
            dictionary.insert_or_assign(std::string(key.get()), std::move(*value));
        }
    }
    return dictionary;
}

std::optional<BundleInfo::Dictionary> readPropertyListDictionary(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    // One byte more than the limit is requested, so an oversized file yields 1048577 bytes and is
    // refused by the parser instead of being parsed cut short. For smaller files gcount gives the
    // length actually read.
    bytes.resize(kMaxPropertyListBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return parsePropertyListDictionary(bytes);
}

}  // namespace zovovazi
