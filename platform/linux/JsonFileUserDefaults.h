#pragma once

#include <filesystem>
#include <string>

#include "platform/JsonUserDefaults.h"

namespace zovovazi {

// Settings stored in one JSON file, rewritten atomically (temporary file, fsync, rename) after every change
// or batch of changes. A file that cannot be read as a JSON object, or that nests deeper than
// kMaxSettingsNesting, is moved aside with a time suffix, never overwritten, and the settings start empty.
class JsonFileUserDefaults final : public JsonUserDefaults {
  public:
    explicit JsonFileUserDefaults(std::filesystem::path file);

    // $XDG_CONFIG_HOME/zovovazi/net.zovovazi.mac.json, or ~/.config/zovovazi/net.zovovazi.mac.json when
    // XDG_CONFIG_HOME is unset or not absolute.
    static std::filesystem::path defaultLocation();

    const std::filesystem::path& file() const { return file_; }
    // Where an unreadable file was moved at start, empty when nothing was moved.
    const std::filesystem::path& setAsideFile() const { return setAsideFile_; }
    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const { return lastWriteSucceeded_; }

  protected:
    void didChange(const nlohmann::json& object) override;

  private:
    void load();
    bool write(const std::string& contents);

    std::filesystem::path file_;
    std::filesystem::path setAsideFile_;
    bool lastWriteSucceeded_ = true;
    bool keepInMemory_ = false;
};

}  // namespace zovovazi
