// Slide counters in free text: a counter read is in range, and a title's identity is text.
#include "control/SlideCounters.h"
#include "tests/fuzz/FuzzRules.h"

using namespace zovovazi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    if (!unicode::isValidUtf8(bytes)) {
        return 0;
    }
    if (const std::optional<SlideCounter> counter = parseSlideOrPageString(bytes)) {
        FUZZ_REQUIRE(1 <= counter->current && counter->current <= counter->total && counter->total <= 500);
    }
    const std::string identity = normalizeDeckWindowIdentity(bytes);
    fuzz::requireValidUtf8(identity);
    FUZZ_REQUIRE(identity.size() <= 4 * size + 4);
    FUZZ_REQUIRE(unicode::trimWhitespaceAndNewlines(identity) == identity);
    return 0;
}
