#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/Unicode.h"

// What the fuzz targets share: the entry point that libFuzzer and the corpus replay call, and the check of
// a rule that must hold. A broken rule ends the process, so that libFuzzer keeps the input as a finding and
// a replay test fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#define FUZZ_REQUIRE(rule)                                                               \
    do {                                                                                 \
        if (!(rule)) {                                                                   \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #rule); \
            std::abort();                                                                \
        }                                                                                \
    } while (false)

namespace zovovazi::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void requireValidUtf8(std::string_view text) {
    FUZZ_REQUIRE(unicode::isValidUtf8(text));
}

// Splits the input into records of a leading selector byte, a length byte and that many bytes (fewer when
// the input ends), as the targets that feed several senders read it.
template <typename Handler>
void forEachRecord(std::string_view input, Handler&& handle) {
    while (input.size() >= 2) {
        const auto selector = static_cast<std::uint8_t>(input[0]);
        const std::size_t length = static_cast<std::uint8_t>(input[1]);
        input.remove_prefix(2);
        const std::string_view bytes = input.substr(0, length);
        input.remove_prefix(bytes.size());
        handle(selector, bytes);
    }
}

}  // namespace zovovazi::fuzz
