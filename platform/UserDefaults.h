#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zovovazi {

using StringMap = std::map<std::string, std::string>;
using DoubleMap = std::map<std::string, double>;

enum class LookupStatus { found, missing, wrongType };

// The answer of a typed read: the value when found, else why not.
template <typename T>
struct Lookup {
    LookupStatus status = LookupStatus::missing;
    T value{};

    bool found() const { return status == LookupStatus::found; }
    T valueOr(T fallback) const { return found() ? value : std::move(fallback); }

    static Lookup of(T v) { return Lookup{LookupStatus::found, std::move(v)}; }
    static Lookup missing() { return Lookup{}; }
    static Lookup wrongType() { return Lookup{LookupStatus::wrongType, T{}}; }
};

// The program's settings domain: a flat map from "zovovazi.*" keys to typed values. Every change is stored
// at once, except within a batch: the changes made between beginChanges() and the matching endChanges() are
// stored together when the outermost batch ends, in one write. Main thread only.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    virtual Lookup<std::string> string(std::string_view key) const = 0;
    virtual Lookup<bool> boolean(std::string_view key) const = 0;
    // Whole numbers only; a stored fraction or a number beyond 64 bits is of another type.
    virtual Lookup<std::int64_t> integer(std::string_view key) const = 0;
    // Any stored number.
    virtual Lookup<double> number(std::string_view key) const = 0;
    // A dictionary all of whose values are texts (respectively numbers); any other value makes it wrongType.
    virtual Lookup<StringMap> stringMap(std::string_view key) const = 0;
    virtual Lookup<DoubleMap> doubleMap(std::string_view key) const = 0;

    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setBoolean(std::string_view key, bool value) = 0;
    virtual void setInteger(std::string_view key, std::int64_t value) = 0;
    virtual void setNumber(std::string_view key, double value) = 0;
    virtual void setStringMap(std::string_view key, const StringMap& value) = 0;
    virtual void setDoubleMap(std::string_view key, const DoubleMap& value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Batches nest; prefer UserDefaultsBatch, which cannot leave one open.
    virtual void beginChanges() = 0;
    virtual void endChanges() = 0;
};

// Holds a batch of changes open for its lifetime.
class UserDefaultsBatch {
  public:
    explicit UserDefaultsBatch(UserDefaults& defaults) : defaults_(defaults) { defaults_.beginChanges(); }
    ~UserDefaultsBatch() { defaults_.endChanges(); }
    UserDefaultsBatch(const UserDefaultsBatch&) = delete;
    UserDefaultsBatch& operator=(const UserDefaultsBatch&) = delete;

  private:
    UserDefaults& defaults_;
};

}  // namespace zovovazi
