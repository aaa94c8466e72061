#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"

namespace zovovazi {

// How deeply a settings document may nest objects and arrays, the top-level object counting as one. Deeper
// documents are refused as unreadable: nothing the program stores nests more than a few levels, and every
// later write of a deep one would cost in proportion.
inline constexpr int kMaxSettingsNesting = 64;

// The settings object that a file's text holds; none when the text is not a JSON object or nests deeper than
// kMaxSettingsNesting.
std::optional<nlohmann::json> parseSettingsDocument(std::string_view text);

// The file text of a settings object, indented, ending with a newline. Never throws: a text that is not
// valid UTF-8 is written with U+FFFD for each ill-formed sequence.
std::string settingsDocumentText(const nlohmann::json& object);

// Settings held as one JSON object: texts as strings, Booleans as true/false, numbers as numbers and
// dictionaries as objects. On its own it keeps everything in memory; a subclass stores the object
// whenever it changes, once per batch of changes.
class JsonUserDefaults : public UserDefaults {
  public:
    explicit JsonUserDefaults(nlohmann::json initial = nlohmann::json::object());

    Lookup<std::string> string(std::string_view key) const override;
    Lookup<bool> boolean(std::string_view key) const override;
    Lookup<std::int64_t> integer(std::string_view key) const override;
    Lookup<double> number(std::string_view key) const override;
    Lookup<StringMap> stringMap(std::string_view key) const override;
    Lookup<DoubleMap> doubleMap(std::string_view key) const override;

    void setString(std::string_view key, std::string_view value) override;
    void setBoolean(std::string_view key, bool value) override;
    void setInteger(std::string_view key, std::int64_t value) override;
    void setNumber(std::string_view key, double value) override;
    void setStringMap(std::string_view key, const StringMap& value) override;
    void setDoubleMap(std::string_view key, const DoubleMap& value) override;
    void remove(std::string_view key) override;
    void beginChanges() override;
    void endChanges() override;

    // Stores any JSON value under the key, as another program writing the settings might.
    void setJson(std::string_view key, nlohmann::json value);
    const nlohmann::json& json() const { return object_; }

  protected:
    // Called with the whole object after every change made outside a batch, and once when a batch that made
    // changes ends.
    virtual void didChange(const nlohmann::json& object);
    void replaceAll(nlohmann::json object) { object_ = std::move(object); }

  private:
    const nlohmann::json* find(std::string_view key) const;
    void store(std::string_view key, nlohmann::json value);
    void changed();

    nlohmann::json object_;
    int batchDepth_ = 0;
    bool changedInBatch_ = false;
};

}  // namespace zovovazi
