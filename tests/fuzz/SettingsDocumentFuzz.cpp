// The settings loader and writer: what loads is an object within the nesting limit, its text never fails to
// write and reads back the same, and every typed read answers.
#include "platform/JsonUserDefaults.h"
#include "tests/fuzz/FuzzRules.h"

using namespace zovovazi;

namespace {

int nesting(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) {
            deepest = std::max(deepest, nesting(element));
        }
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<nlohmann::json> document = parseSettingsDocument(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    FUZZ_REQUIRE(document->is_object());
    FUZZ_REQUIRE(nesting(*document) <= kMaxSettingsNesting);
    const std::string text = settingsDocumentText(*document);
    fuzz::requireValidUtf8(text);
    FUZZ_REQUIRE(parseSettingsDocument(text) == document);

    const JsonUserDefaults defaults(*document);
    for (const auto& [key, value] : document->items()) {
        FUZZ_REQUIRE(defaults.string(key).found() == value.is_string());
        FUZZ_REQUIRE(defaults.boolean(key).found() == value.is_boolean());
        FUZZ_REQUIRE(defaults.number(key).found() == value.is_number());
        if (defaults.integer(key).found()) {
            FUZZ_REQUIRE(value.is_number_integer());
        }
        defaults.stringMap(key);
        defaults.doubleMap(key);
    }
    return 0;
}
