/*
 * Keeps settings as one JSON object and reads them back by strict type. Getters look a key up with
 * find() and tell a missing key from a value of another type. Setters go through store(), which
 * writes and then calls changed(). That calls didChange() at once or, between beginChanges() and
 * endChanges(), only notes the change, so that the outermost endChanges() reports it once. Two
 * free functions turn file text into such an object and back.
 */
#include "platform/JsonUserDefaults.h"

#include <cmath>
#include <limits>

namespace zovovazi {

std::optional<nlohmann::json> parseSettingsDocument(std::string_view text) {
    // Needed because refusing a container only drops that part: parsing goes on, and the result
    // could pass for a complete object.
    bool tooDeep = false;
    // The parser reports the depth of a container as the number of containers around it.
    const nlohmann::json::parser_callback_t refuseDeepNesting =
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                               event == nlohmann::json::parse_event_t::array_start;
            // The top-level object has depth 0, so the 64th level opens at depth 63 and is
            // accepted, while depth 64 is refused.
            if (opens && depth >= kMaxSettingsNesting) {
                tooDeep = true;
                return false;
            }
            return true;
        };
    nlohmann::json parsed = nlohmann::json::parse(text, refuseDeepNesting, /*allow_exceptions=*/false);
    // Malformed text ends here too: without exceptions the parser returns a discarded value, which
    // is not an object.
    if (tooDeep || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::string settingsDocumentText(const nlohmann::json& object) {
    return object.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Anything but an object is replaced by an empty one, because store() indexes by key, which throws
// on an array or a plain value.
JsonUserDefaults::JsonUserDefaults(nlohmann::json initial)
    : object_(initial.is_object() ? std::move(initial) : nlohmann::json::object()) {}

// The result points into object_ and holds only until the settings change; null means that the key
// is absent.
const nlohmann::json* JsonUserDefaults::find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

Lookup<std::string> JsonUserDefaults::string(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return Lookup<std::string>::missing();
    }
    if (!value->is_string()) {
        return Lookup<std::string>::wrongType();
    }
    return Lookup<std::string>::of(value->get<std::string>());
}

Lookup<bool> JsonUserDefaults::boolean(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return Lookup<bool>::missing();
    }
    if (!value->is_boolean()) {
        return Lookup<bool>::wrongType();
    }
    return Lookup<bool>::of(value->get<bool>());
}

Lookup<std::int64_t> JsonUserDefaults::integer(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return Lookup<std::int64_t>::missing();
    }
    // Tested first because is_number_integer() is also true for unsigned values, the form in which
    // the parser keeps non-negative numbers. A value of 2^63 or more falls through to wrongType,
    // and so does 3.0, which is a floating-point number.
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Lookup<std::int64_t>::of(static_cast<std::int64_t>(raw));
        }
    } else if (value->is_number_integer()) {
        return Lookup<std::int64_t>::of(value->get<std::int64_t>());
    }
    return Lookup<std::int64_t>::wrongType();
}

Lookup<double> JsonUserDefaults::number(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return Lookup<double>::missing();
    }
    // Integers count as well: a stored 3 is read as 3.0.
    if (!value->is_number()) {
        return Lookup<double>::wrongType();
    }
    return Lookup<double>::of(value->get<double>());
}

Lookup<StringMap> JsonUserDefaults::stringMap(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return Lookup<StringMap>::missing();
    }
    if (!value->is_object()) {
        return Lookup<StringMap>::wrongType();
    }
    StringMap result;
    for (const auto& [entryKey, entryValue] : value->items()) {
        // One entry that is not a string makes the whole map the wrong type; no partial map is
        // returned.
        if (!entryValue.is_string()) {
            return Lookup<StringMap>::wrongType();
        }
        result.emplace(entryKey, entryValue.get<std::string>());
    }
    return Lookup<StringMap>::of(std::move(result));
}

Lookup<DoubleMap> JsonUserDefaults::doubleMap(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return Lookup<DoubleMap>::missing();
    }
    if (!value->is_object()) {
        return Lookup<DoubleMap>::wrongType();
    }
    DoubleMap result;
    for (const auto& [entryKey, entryValue] : value->items()) {
        // As in stringMap(), one unfit entry rejects the whole map, including a null that
        // setDoubleMap() wrote for a value that is not finite.
        if (!entryValue.is_number()) {
            return Lookup<DoubleMap>::wrongType();
        }
        result.emplace(entryKey, entryValue.get<double>());
    }
    return Lookup<DoubleMap>::of(std::move(result));
}

void JsonUserDefaults::setString(std::string_view key, std::string_view value) {
    store(key, std::string(value));
}

void JsonUserDefaults::setBoolean(std::string_view key, bool value) {
    store(key, value);
}

void JsonUserDefaults::setInteger(std::string_view key, std::int64_t value) {
    store(key, value);
}

// After a NaN the key is present but null, so number() reports the wrong type rather than a
// missing key.
void JsonUserDefaults::setNumber(std::string_view key, double value) {
    // JSON has no representation for NaN or infinities; such a value would be written as null.
    store(key, std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr));
}

void JsonUserDefaults::setStringMap(std::string_view key, const StringMap& value) {
    // Made an object explicitly, so that an empty map is stored as {} and reads back as an empty
    // map; a default JSON value would be null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [entryKey, entryValue] : value) {
        object[entryKey] = entryValue;
    }
    store(key, std::move(object));
}

void JsonUserDefaults::setDoubleMap(std::string_view key, const DoubleMap& value) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [entryKey, entryValue] : value) {
        object[entryKey] = std::isfinite(entryValue) ? nlohmann::json(entryValue) : nlohmann::json(nullptr);
    }
    store(key, std::move(object));
}

void JsonUserDefaults::remove(std::string_view key) {
    const auto it = object_.find(key);
    // Removing an absent key is no change, so didChange() is not called and a batch is not marked.
    if (it == object_.end()) {
        return;
    }
    object_.erase(it);
    changed();
}

void JsonUserDefaults::setJson(std::string_view key, nlohmann::json value) {
    store(key, std::move(value));
}

void JsonUserDefaults::store(std::string_view key, nlohmann::json value) {
    // Adds the key or replaces its value, whatever type it had. The old value is not compared, so
    // writing an equal one also counts as a change.
    object_[std::string(key)] = std::move(value);
    changed();
}

void JsonUserDefaults::changed() {
    if (batchDepth_ > 0) {
        changedInBatch_ = true;
        return;
    }
    didChange(object_);
}

void JsonUserDefaults::beginChanges() {
    ++batchDepth_;
}

void JsonUserDefaults::endChanges() {
    // The order of the tests matters: a call without a matching beginChanges() stops at the first
    // and leaves the depth at 0. With two nested batches, the first end lowers the depth from 2 to
    // 1 and returns; the second reaches 0 and reports if anything changed.
    if (batchDepth_ == 0 || --batchDepth_ > 0 || !changedInBatch_) {
        return;
    }
    // Cleared before the call, so that a batch opened inside didChange() starts with no change
    // noted.
    changedInBatch_ = false;
    didChange(object_);
}

void JsonUserDefaults::didChange(const nlohmann::json&) {}

}  // namespace zovovazi
