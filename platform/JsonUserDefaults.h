#pragma once

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"

namespace zovovazi {

// Settings held as one JSON object: texts as strings, Booleans as true/false, numbers as numbers and
// dictionaries as objects. On its own it keeps everything in memory; a subclass stores the object
// whenever it changes.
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

    // Stores any JSON value under the key, as another program writing the settings might.
    void setJson(std::string_view key, nlohmann::json value);
    const nlohmann::json& json() const { return object_; }

  protected:
    // Called after every change with the whole object.
    virtual void didChange(const nlohmann::json& object);
    void replaceAll(nlohmann::json object) { object_ = std::move(object); }

  private:
    const nlohmann::json* find(std::string_view key) const;
    void store(std::string_view key, nlohmann::json value);

    nlohmann::json object_;
};

}  // namespace zovovazi
