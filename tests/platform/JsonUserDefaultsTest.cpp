/*
 * Checks typed settings kept as JSON, first in memory and then backed by a file. Setters change a
 * value and write the file, reads report a status beside the value, and a batch holds the write
 * back until its outermost scope ends. Tests often construct a second object on the same path, so
 * that what it returns must have come from disk. A file that cannot be used is moved aside, and
 * the settings start empty.
 */
#include "platform/linux/JsonFileUserDefaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace zovovazi {
namespace {

namespace fs = std::filesystem;

// Reads bytes unchanged, so contents can be compared exactly. A file that cannot be opened yields
// an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

class JsonFileUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the name
        // is read back from that same string afterwards.
        std::string pattern = (fs::temp_directory_path() / "zovovazi-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        // The "zovovazi" folder is not created here, so the first write has to create it.
        file = directory / "zovovazi" / "net.zovovazi.mac.json";
    }
    void TearDown() override { fs::remove_all(directory); }

    fs::path directory;
    fs::path file;
};

TEST(JsonUserDefaultsTest, TypedReadsTellMissingFromWrongType) {
    // "huge" is 2^64 - 1, which no signed 64-bit integer can hold. The two mixed maps each contain
    // one value of the wrong kind beside a good one.
    JsonUserDefaults defaults(nlohmann::json::parse(R"({
        "text": "RED", "flag": true, "whole": 42, "fraction": 2.5, "huge": 18446744073709551615,
        "names": {"a": "Watch", "b": "Phone"}, "expiries": {"a": 1.5, "b": 2},
        "mixedNames": {"a": "Watch", "b": 3}, "mixedExpiries": {"a": 1.5, "b": "soon"}
    })"));

    EXPECT_EQ(defaults.string("text").value, "RED");
    EXPECT_EQ(defaults.boolean("flag").value, true);
    EXPECT_EQ(defaults.integer("whole").value, 42);
    EXPECT_DOUBLE_EQ(defaults.number("fraction").value, 2.5);
    EXPECT_DOUBLE_EQ(defaults.number("whole").value, 42.0);  // Any number reads as a double.
    EXPECT_EQ(defaults.stringMap("names").value, (StringMap{{"a", "Watch"}, {"b", "Phone"}}));
    // The whole number 2 is accepted in a map of doubles, as it is in a single read.
    EXPECT_EQ(defaults.doubleMap("expiries").value, (DoubleMap{{"a", 1.5}, {"b", 2.0}}));

    struct Case {
        LookupStatus status;
        LookupStatus expected;
    };
    // "missing" means the key is absent and "wrongType" that it holds something unsuitable.
    // Nothing is converted to fit: 2.5 is not cut to 2, and one bad value makes a whole map
    // unusable instead of being left out.
    const Case cases[] = {
        {defaults.string("absent").status, LookupStatus::missing},
        {defaults.string("flag").status, LookupStatus::wrongType},
        {defaults.boolean("whole").status, LookupStatus::wrongType},  // No number-to-Boolean guessing.
        {defaults.integer("fraction").status, LookupStatus::wrongType},
        {defaults.integer("huge").status, LookupStatus::wrongType},
        {defaults.number("text").status, LookupStatus::wrongType},
        {defaults.stringMap("text").status, LookupStatus::wrongType},
        {defaults.stringMap("mixedNames").status, LookupStatus::wrongType},
        {defaults.doubleMap("mixedExpiries").status, LookupStatus::wrongType},
        {defaults.doubleMap("names").status, LookupStatus::wrongType},
        {defaults.doubleMap("absent").status, LookupStatus::missing},
    };
    // The index is printed because a case carries no key name that would identify it in a failure.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].status, cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(defaults.string("absent").valueOr("fallback"), "fallback");
}

TEST_F(JsonFileUserDefaultsTest, EveryChangeIsWrittenAndReadBackWithItsType) {
    {
        // The inner scope destroys this object before the file is examined, so nothing below can
        // rely on its memory.
        JsonFileUserDefaults defaults(file);
        EXPECT_FALSE(fs::exists(file));  // Nothing is written before the first change.
        defaults.setString("zovovazi.hostId", "A1B2C3");
        defaults.setBoolean("zovovazi.laserTrailsEnabled", true);
        defaults.setInteger("zovovazi.count", -7);
        // The fractions .25 here and .5 below are exact in binary, so a loss would come from how
        // the numbers are written.
        defaults.setNumber("zovovazi.mac.lastSilentUpdateCheckEpoch", 1800000000.25);
        defaults.setStringMap("zovovazi.knownDeviceNames", {{"watch-1", "Ana’s Watch"}});
        defaults.setDoubleMap("zovovazi.tempApprovedDevices", {{"watch-1", 1800003600.5}});
        defaults.setString("zovovazi.removed", "x");
        defaults.remove("zovovazi.removed");
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    // Parsing the file without the settings class shows the JSON types themselves; a Boolean
    // stored as 1 would be caught here.
    const auto onDisk = nlohmann::json::parse(readFile(file));
    EXPECT_TRUE(onDisk["zovovazi.laserTrailsEnabled"].is_boolean());
    EXPECT_TRUE(onDisk["zovovazi.tempApprovedDevices"].is_object());
    EXPECT_FALSE(onDisk.contains("zovovazi.removed"));

    JsonFileUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("zovovazi.hostId").value, "A1B2C3");
    EXPECT_TRUE(reloaded.boolean("zovovazi.laserTrailsEnabled").value);
    EXPECT_EQ(reloaded.integer("zovovazi.count").value, -7);
    EXPECT_DOUBLE_EQ(reloaded.number("zovovazi.mac.lastSilentUpdateCheckEpoch").value, 1800000000.25);
    EXPECT_EQ(reloaded.stringMap("zovovazi.knownDeviceNames").value.at("watch-1"), "Ana’s Watch");
    EXPECT_DOUBLE_EQ(reloaded.doubleMap("zovovazi.tempApprovedDevices").value.at("watch-1"), 1800003600.5);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file, whatever the usual mode for new files is.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(JsonFileUserDefaultsTest, RewriteReplacesTheFileWithoutLeavingTemporaries) {
    JsonFileUserDefaults defaults(file);
    // The lambda runs at once and returns the inode after the first write. Rewriting the file in
    // place would keep that inode, while a replacement prepared beside the old file must have a
    // different one.
    const auto firstInode = [&] {
        defaults.setString("zovovazi.hostId", "AAAAAA");
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_ino;
    }();
    defaults.setString("zovovazi.hostId", "BBBBBB");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_NE(info.st_ino, firstInode);  // A new file was renamed over the old one.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) {
        ++entries;
    }
    // Only the settings file itself may remain in the folder; a leftover temporary file would
    // raise the count.
    EXPECT_EQ(entries, 1u);
}

// A settings object nesting levels deep in all: the object itself, then arrays or objects inside it.
std::string nestedDocument(int levels, bool objects) {
    std::string text = "{\"zovovazi.hostId\": \"A1B2C3\", \"zovovazi.deep\": ";
    // Counting starts at 1 because the outer object is already the first level. With three levels
    // and arrays, "zovovazi.deep" becomes [[1]].
    for (int level = 1; level < levels; ++level) {
        text += objects ? "{\"a\": " : "[";
    }
    text += "1";
    for (int level = 1; level < levels; ++level) {
        text += objects ? "}" : "]";
    }
    return text + "}";
}

TEST_F(JsonFileUserDefaultsTest, SixtyFourLevelsOfNestingLoad) {
    // Arrays and objects are both tried at the exact limit, since each kind must count as a level.
    // One level more is refused in the next test.
    for (const bool objects : {false, true}) {
        writeFile(file, nestedDocument(kMaxSettingsNesting, objects));
        JsonFileUserDefaults defaults(file);
        EXPECT_EQ(defaults.string("zovovazi.hostId").value, "A1B2C3");
        EXPECT_TRUE(defaults.setAsideFile().empty());
    }
}

TEST_F(JsonFileUserDefaultsTest, CorruptFileIsKeptAsideAndSettingsStartEmpty) {
    // These are truncated JSON, valid JSON whose top level is not an object, an empty file, and
    // documents one level too deep in arrays and in objects.
    const std::string cases[] = {"{\"zovovazi.hostId\": \"A1",
                                 "[1, 2, 3]",
                                 "\"text\"",
                                 "",
                                 nestedDocument(kMaxSettingsNesting + 1, false),
                                 nestedDocument(kMaxSettingsNesting + 1, true)};
    for (const std::string& contents : cases) {
        writeFile(file, contents);
        JsonFileUserDefaults defaults(file);
        EXPECT_EQ(defaults.string("zovovazi.hostId").status, LookupStatus::missing) << contents;
        ASSERT_FALSE(defaults.setAsideFile().empty()) << contents;
        EXPECT_EQ(readFile(defaults.setAsideFile()), contents);
        // The bad file is moved, not copied, which leaves its name free for the next write.
        EXPECT_FALSE(fs::exists(file));

        defaults.setString("zovovazi.hostId", "C3D4E5");
        EXPECT_EQ(readFile(defaults.setAsideFile()), contents);  // The new write never touches it.
        EXPECT_TRUE(fs::exists(file));
        // Clears the kept file so that the next case does not meet one from this round.
        fs::remove(defaults.setAsideFile());
    }
}

TEST_F(JsonFileUserDefaultsTest, ABatchOfChangesIsOneWriteAndBadTextIsWrittenReplaced) {
    JsonFileUserDefaults defaults(file);
    defaults.setString("zovovazi.hostId", "AAAAAA");
    // Each write replaces the file, so a changed inode shows that a write took place.
    const auto inode = [&] {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_ino;
    };
    const ino_t beforeBatch = inode();
    {
        const UserDefaultsBatch batch(defaults);
        defaults.setString("zovovazi.hostId", "BBBBBB");
        {
            // The end of this nested batch must not write, because the outer one is still open.
            const UserDefaultsBatch inner(defaults);
            defaults.setBoolean("zovovazi.laserTrailsEnabled", true);
        }
        // Nothing is written before the outermost batch ends.
        EXPECT_EQ(inode(), beforeBatch);
        // A name that is not valid UTF-8 cannot make the write fail.
        defaults.setStringMap("zovovazi.knownDeviceNames", {{"phone-1", "Ana\xC3"}});
    }
    // Leaving the outer scope wrote the pending changes.
    EXPECT_NE(inode(), beforeBatch);
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    JsonFileUserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("zovovazi.hostId").value, "BBBBBB");
    EXPECT_TRUE(reloaded.boolean("zovovazi.laserTrailsEnabled").value);
    // The byte 0xC3 begins a two-byte sequence that is never completed, so it is stored as the
    // replacement character and the rest of the name survives.
    EXPECT_EQ(reloaded.stringMap("zovovazi.knownDeviceNames").value.at("phone-1"), "Ana\uFFFD");
}

// Restores an environment variable when the test ends.
class ScopedEnvironment {
public:
    // The name is kept as a pointer, so it must outlive the object; string literals do. The value
    // is copied, because the test is about to change the variable.
    explicit ScopedEnvironment(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    ~ScopedEnvironment() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Stays empty if the variable was unset, in which case the destructor unsets it again instead
    // of setting an empty value.
    std::optional<std::string> saved_;
};

TEST_F(JsonFileUserDefaultsTest, DefaultLocationFollowsXdgConfigHome) {
    // Both guards are created before the first change, and their destructors restore the variables
    // even if the test leaves early.
    const ScopedEnvironment xdg("XDG_CONFIG_HOME");
    const ScopedEnvironment home("HOME");
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(JsonFileUserDefaults::defaultLocation(), fs::path("/srv/config/zovovazi/net.zovovazi.mac.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // Not absolute: ignored.
    ::setenv("HOME", "/home/ana", 1);
    EXPECT_EQ(JsonFileUserDefaults::defaultLocation(),
              fs::path("/home/ana/.config/zovovazi/net.zovovazi.mac.json"));
}

}  // namespace
}  // namespace zovovazi
