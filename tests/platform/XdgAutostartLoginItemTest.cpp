/*
 * Checks a Linux login item that consists of a .desktop file in an autostart folder: registering
 * writes the file, unregistering deletes it, and the status is read back from its contents. The
 * fixture gives a test a temporary configuration folder in which neither the autostart folder nor
 * the entry exists until the test or the item creates it. Tests hand the item the entry's path and
 * an executable path, call it, and then look at the disk themselves. A std::nullopt result means
 * success; otherwise the optional holds the error text.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {
namespace {

class XdgAutostartLoginItemTest : public ::testing::Test {
  protected:
    TemporaryDirectory config;
    std::filesystem::path autostart = std::filesystem::path(config.path()) / "autostart";
    std::filesystem::path entry = autostart / "zovovazi-receiver.desktop";

    // Returns an empty string when the entry is missing, because nothing can be copied from a file
    // that did not open.
    std::string read() const {
        std::ifstream in(entry);
        std::ostringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }
    void write(const std::string& contents) const {
        std::filesystem::create_directories(autostart);
        std::ofstream(entry) << contents;
    }
    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        for (const auto& file : std::filesystem::directory_iterator(autostart)) {
            names.push_back(file.path().filename().string());
        }
        return names;
    }
};

TEST_F(XdgAutostartLoginItemTest, TheEntryStartsTheExecutable) {
    XdgAutostartLoginItem item(entry, "/usr/bin/zovovazi-receiver");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(read(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zovovazi Receiver\n"
              "Exec=\"/usr/bin/zovovazi-receiver\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // An exact match of the folder also shows that registering leaves no temporary file beside the
    // entry.
    EXPECT_EQ(folderContents(), std::vector<std::string>{"zovovazi-receiver.desktop"});

    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // Unregistering an entry that is already gone counts as success, so a caller need not ask for
    // the status first.
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
}

TEST_F(XdgAutostartLoginItemTest, ExecQuotesAndEscapesThePath) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping meet in Exec. Inside the quotes a dollar sign, backtick, double quote
    // or backslash takes a backslash, and backslashes are then doubled because the value is itself
    // an escaped string. So one backslash in the path becomes four. A percent sign is doubled
    // instead, since a single one starts a field code.
    for (const Case& c : {
             Case{"/usr/bin/zovovazi-receiver", R"(Exec="/usr/bin/zovovazi-receiver")"},
             Case{"/opt/My Apps/zovovazi", R"(Exec="/opt/My Apps/zovovazi")"},
             Case{"/opt/100%/zovovazi", R"(Exec="/opt/100%%/zovovazi")"},
             Case{"/opt/$HOME/zovovazi", R"(Exec="/opt/\\$HOME/zovovazi")"},
             Case{"/opt/back\\slash/zovovazi", R"(Exec="/opt/back\\\\slash/zovovazi")"},
             Case{"/opt/say \"hi\"/zovovazi", R"(Exec="/opt/say \\"hi\\"/zovovazi")"},
             Case{"/opt/tick`s/zovovazi", R"(Exec="/opt/tick\\`s/zovovazi")"},
         }) {
        SCOPED_TRACE(c.path);
        XdgAutostartLoginItem item(entry, c.path);
        ASSERT_EQ(item.registerItem(), std::nullopt);
        EXPECT_NE(read().find(std::string("\n") + c.exec + "\n"), std::string::npos) << read();
    }
}

TEST_F(XdgAutostartLoginItemTest, APathThatCannotBeWrittenIsRefused) {
    struct Case {
        const char* path;
        const char* error;
    };
    // The byte 0xFF does not occur in UTF-8 and gives the encoding error. The other paths are
    // valid UTF-8 but hold a control character, such as U+0085 from the bytes C2 85, or are empty,
    // and give the argument error.
    for (const Case& c :
         {Case{"/opt/bad\xFFname", "Invalid or incomplete multibyte or wide character"},
          Case{"/opt/new\nline", "Invalid argument"}, Case{"/opt/tab\tname", "Invalid argument"},
          Case{"/opt/c1\xC2\x85name", "Invalid argument"}, Case{"", "Invalid argument"}}) {
        SCOPED_TRACE(c.path);
        XdgAutostartLoginItem item(entry, c.path);
        EXPECT_EQ(item.registerItem(), std::optional<std::string>(c.error));
        EXPECT_FALSE(std::filesystem::exists(entry));
    }
    // Text outside ASCII is fine.
    XdgAutostartLoginItem item(entry, "/opt/Pr\xC3\xA4sentation/zovovazi");
    EXPECT_EQ(item.registerItem(), std::nullopt);
}

TEST_F(XdgAutostartLoginItemTest, AHiddenEntryIsReplaced) {
    write("[Desktop Entry]\nType=Application\nExec=/old/path\nHidden=true\n");
    XdgAutostartLoginItem item(entry, "/usr/bin/zovovazi-receiver");
    ASSERT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // The old file is replaced rather than merged, otherwise Hidden=true would survive and keep
    // the item off.
    EXPECT_EQ(read().find("Hidden"), std::string::npos);
}

TEST_F(XdgAutostartLoginItemTest, AnAutostartFileInsteadOfAFolderFailsWithItsReason) {
    std::ofstream(autostart) << "not a folder";
    XdgAutostartLoginItem item(entry, "/usr/bin/zovovazi-receiver");
    EXPECT_EQ(item.registerItem(), std::optional<std::string>("Not a directory"));
    EXPECT_EQ(item.unregisterItem(), std::optional<std::string>("Not a directory"));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

TEST_F(XdgAutostartLoginItemTest, StatusReadsTheKeysOfTheDesktopEntryGroup) {
    struct Case {
        const char* contents;
        LoginItemStatus status;
    };
    // Blanks around the equals sign and after the value do not matter, a commented line is no key,
    // and Hidden in another group has no effect. An entry without either key counts as enabled.
    for (const Case& c : {
             Case{"[Desktop Entry]\nType=Application\n", LoginItemStatus::enabled},
             Case{"[Desktop Entry]\nHidden=true\n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\nHidden\t=  true \n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
                  LoginItemStatus::enabled},
             Case{"[Desktop Entry]\n# Hidden=true\n", LoginItemStatus::enabled},
             Case{"[Desktop Action quit]\nHidden=true\n[Desktop Entry]\nType=Application\n",
                  LoginItemStatus::enabled},
         }) {
        SCOPED_TRACE(c.contents);
        write(c.contents);
        // These contents have no Exec line, so an enabled status does not depend on which
        // executable the entry names.
        EXPECT_EQ(XdgAutostartLoginItem(entry, "/usr/bin/zovovazi-receiver").status(), c.status);
    }
}

}  // namespace
}  // namespace zovovazi::testing
