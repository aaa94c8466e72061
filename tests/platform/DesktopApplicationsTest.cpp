/*
 * Resolves the instance and class names of a window to an application identity, using desktop
 * entries written into a temporary tree. The fixture lays out a user and a system data directory,
 * tests fill them through writeEntry and application, and an index built over both answers
 * identify with a bundle identifier and a localized name. The cases pin down which entry wins,
 * what is returned when none fits, how the name follows the locale, and that an index already in
 * use notices changes on disk. The last test builds the index from environment variables instead
 * of explicit directories.
 */
#include "platform/linux/DesktopApplications.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/support/TemporaryDirectory.h"

namespace zovovazi {
namespace {

namespace fs = std::filesystem;

class DesktopApplicationsTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body. With an empty root the two data
    // directories would be the relative paths "user" and "system", and entries would be written
    // into the working directory.
    void SetUp() override { ASSERT_FALSE(root.path().empty()); }

    // The relative path may contain a subfolder, which becomes part of the desktop id. The
    // temporary stream is closed at the end of its statement, so the whole entry is on disk before
    // an index looks at it.
    static void writeEntry(const fs::path& dataDirectory, const std::string& relativePath,
                           const std::string& text) {
        const fs::path file = dataDirectory / "applications" / relativePath;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // The keys are appended inside the [Desktop Entry] group, so a caller can open a further group
    // in its text and the keys after that belong to the new group. Each key line must bring its
    // own newline.
    static std::string application(const std::string& keys) {
        return "[Desktop Entry]\nType=Application\nExec=true\n" + keys;
    }

    // The user directory comes first because the order is the precedence: an entry there shadows
    // one with the same id in the system directory.
    DesktopApplications applications(const std::string& locale = "C") const {
        return DesktopApplications({userData, systemData}, locale);
    }

    // This must stay declared before the two paths, whose initializers read it; members are
    // initialized in declaration order.
    testing::TemporaryDirectory root;
    fs::path userData = fs::path(root.path()) / "user";
    fs::path systemData = fs::path(root.path()) / "system";
};

TEST(ReverseDnsIdentifierTest, NeedsTwoWellFormedElements) {
    struct Case {
        std::string_view text;
        bool expected;
    };
    const Case cases[] = {
        {"org.gnome.Evince", true},
        {"org.libreoffice.LibreOffice.impress", true},
        {"io.pitch.pitch-macos", true},
        {"com.example_app.Tool2", true},
        {"firefox-esr", false},
        {"gimp-2.10", false},  // an element starts with a digit
        {"org..Evince", false},
        {".org.gnome", false},
        {"org.gnome.", false},
        {"org.gnome.Ev ince", false},
        {"org.gnome.\u00c9vince", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isReverseDnsIdentifier(c.text), c.expected) << c.text;
    }
    // The text has 256 characters in two elements made of permitted letters, so its length is the
    // reason it is refused.
    EXPECT_FALSE(isReverseDnsIdentifier("a." + std::string(254, 'b')));
}

TEST_F(DesktopApplicationsTest, WindowClassFindsItsDesktopEntry) {
    writeEntry(systemData, "org.gnome.Evince.desktop",
               application("Name=Document Viewer\nStartupWMClass=Evince\n"));
    writeEntry(systemData, "org.gnome.Nautilus.desktop", application("Name=Files\n"));
    writeEntry(systemData, "org.example.Tool.desktop", application("Name=Tool\nStartupWMClass=tool-main\n"));
    writeEntry(systemData, "firefox-esr.desktop",
               application("Name=Firefox ESR\nStartupWMClass=Firefox-esr\n"));
    // The subfolder is joined to the file name with a hyphen, so this entry has the id
    // "vendor-org.example.Deck".
    writeEntry(systemData, "vendor/org.example.Deck.desktop",
               application("Name=Deck\nStartupWMClass=DeckApp\n"));
    writeEntry(systemData, "org.example.Link.desktop",
               "[Desktop Entry]\nType=Link\nName=Link\nStartupWMClass=Linked\n");
    // The second group has its own Name and StartupWMClass. A reader that ignored group headers
    // would match "Opener" to this entry.
    writeEntry(systemData, "org.example.Actions.desktop",
               application("Name=Actions\n[Desktop Action open]\nName=Other\nStartupWMClass=Opener\n"));

    struct Case {
        std::string_view instance;
        std::string_view className;
        ApplicationIdentity expected;
    };
    // An identity holds the bundle identifier, then the display name. The identifier is the
    // desktop id if that is reverse-DNS, otherwise the class name: "firefox-esr" has no dot, so
    // its entry supplies just the name "Firefox ESR". Without a matching entry both parts are the
    // class name, or the instance if the class is empty, and both are absent if the two are empty.
    const Case cases[] = {
        {"evince", "Evince", {"org.gnome.Evince", "Document Viewer"}},  // StartupWMClass
        {"org.gnome.Nautilus",
         "Org.gnome.Nautilus",
         {"org.gnome.Nautilus", "Files"}},                             // desktop id, any case
        {"tool-main", "Tool", {"org.example.Tool", "Tool"}},           // StartupWMClass = instance
        {"Navigator", "Firefox-esr", {"Firefox-esr", "Firefox ESR"}},  // id is not reverse-DNS
        {"deck", "DeckApp", {"vendor-org.example.Deck", "Deck"}},      // subfolder in the id
        {"xterm", "XTerm", {"XTerm", "XTerm"}},                        // no entry
        {"lonely", "", {"lonely", "lonely"}},
        {"", "", {std::nullopt, std::nullopt}},
        {"link", "Linked", {"Linked", "Linked"}},    // not an application
        {"opener", "Opener", {"Opener", "Opener"}},  // key of another group
    };
    DesktopApplications index = applications();
    for (const Case& c : cases) {
        EXPECT_EQ(index.identify(c.instance, c.className), c.expected) << c.instance << " / " << c.className;
    }
}

TEST_F(DesktopApplicationsTest, EarlierDirectoryShadowsLaterOneAndHiddenEntriesCountAsRemoved) {
    writeEntry(userData, "org.example.Viewer.desktop", application("Name=My Viewer\n"));
    writeEntry(systemData, "org.example.Viewer.desktop", application("Name=System Viewer\n"));
    // This entry has no Name and is marked hidden, yet it still claims its id, so the visible
    // system entry with the same id must not come back into view.
    writeEntry(userData, "org.gnome.Evince.desktop", application("Hidden=true\nStartupWMClass=Evince\n"));
    writeEntry(systemData, "org.gnome.Evince.desktop",
               application("Name=Document Viewer\nStartupWMClass=Evince\n"));

    DesktopApplications index = applications();
    EXPECT_EQ(index.identify("viewer", "org.example.Viewer"),
              (ApplicationIdentity{"org.example.Viewer", "My Viewer"}));
    // With the id removed by the user's entry, the lookup ends in the fallback to the class name.
    EXPECT_EQ(index.identify("evince", "Evince"), (ApplicationIdentity{"Evince", "Evince"}));
}

TEST_F(DesktopApplicationsTest, NameFollowsTheLocaleOfMessages) {
    // In the file, \s stands for a space and a doubled backslash for one backslash, so the French
    // value reads "Diapositives de l\atelier". The Italian value is a lone 0xFF byte, which is not
    // valid UTF-8.
    writeEntry(
        systemData, "org.example.Slides.desktop",
        application("Name=Slides\nName[de]=Folien\nName[de_CH]=Foliä\nName[sr@latin]=Slajdovi\n"
                    "Name[fr] = Diapositives\\sde\\sl\\\\atelier\nName[it]=\xff\nStartupWMClass=Slides\n"));
    struct Case {
        std::string locale;
        std::string expected;
    };
    // The encoding after the dot plays no part in matching. "de_AT" has no value of its own and
    // falls back to "de", while "sr_RS.UTF-8@latin" drops its country and still matches
    // "sr@latin". A language without a usable value gets the plain Name.
    const Case cases[] = {
        {"de_CH.UTF-8", "Foli\u00e4"},
        {"de_AT.UTF-8", "Folien"},
        {"de", "Folien"},
        {"sr_RS.UTF-8@latin", "Slajdovi"},
        {"fr_FR.UTF-8", "Diapositives de l\\atelier"},  // spaces around "=" and escapes
        {"it_IT.UTF-8", "Slides"},                      // a malformed value is skipped
        {"ja_JP.UTF-8", "Slides"},
        {"C", "Slides"},
        {"", "Slides"},
    };
    for (const Case& c : cases) {
        // The locale is fixed when an index is constructed, so each case needs a new one over the
        // same files.
        EXPECT_EQ(applications(c.locale).identify("slides", "Slides").localizedName, c.expected) << c.locale;
    }
}

TEST_F(DesktopApplicationsTest, EntriesInstalledLaterAreFound) {
    writeEntry(systemData, "org.gnome.Evince.desktop",
               application("Name=Document Viewer\nStartupWMClass=Evince\n"));
    DesktopApplications index = applications();
    // This lookup fails before the entry exists. An index that remembered the miss, or the
    // directory listing, for good would fail the expectations below.
    ASSERT_EQ(index.identify("okular", "okular").bundleIdentifier, "okular");

    writeEntry(systemData, "kde/org.kde.okular.desktop", application("Name=Okular\nStartupWMClass=okular\n"));
    // The user directory had no applications folder when the index was constructed, so this also
    // covers a folder that appears later.
    writeEntry(userData, "org.example.New.desktop", application("Name=New\nStartupWMClass=NewApp\n"));
    EXPECT_EQ(index.identify("okular", "okular").bundleIdentifier, "kde-org.kde.okular");
    EXPECT_EQ(index.identify("new", "NewApp").bundleIdentifier, "org.example.New");

    // Removal must be noticed as well: the identifier drops back from the desktop id to the class
    // name.
    fs::remove(systemData / "applications" / "org.gnome.Evince.desktop");
    EXPECT_EQ(index.identify("evince", "Evince").bundleIdentifier, "Evince");
}

TEST_F(DesktopApplicationsTest, EnvironmentNamesTheDirectoriesAndTheLocale) {
    writeEntry(userData, "org.example.Viewer.desktop", application("Name=Mine\nName[de]=Meins\n"));
    writeEntry(systemData, "org.example.Viewer.desktop", application("Name=System\n"));
    writeEntry(systemData, "org.example.Other.desktop", application("Name=Other\n"));
    const std::vector<std::string> variables = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "LC_ALL", "LC_MESSAGES",
                                                "LANG"};
    // An empty optional records that a variable was unset, which differs from being set to an
    // empty string. The values are copied because later setenv calls may invalidate what getenv
    // returned.
    std::vector<std::optional<std::string>> saved;
    for (const std::string& variable : variables) {
        const char* value = std::getenv(variable.c_str());
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", userData.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ("relative/ignored:" + systemData.string()).c_str(), 1);
    ::unsetenv("LC_ALL");
    ::setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    ::setenv("LANG", "fr_FR.UTF-8", 1);

    // LC_ALL is unset, so LC_MESSAGES decides before LANG, giving the German name. "Other" exists
    // in the system directory alone, so finding it shows that the relative element ahead of it
    // does not stop the search.
    DesktopApplications index = DesktopApplications::fromEnvironment();
    EXPECT_EQ(index.identify("viewer", "org.example.Viewer").localizedName, "Meins");
    EXPECT_EQ(index.identify("other", "org.example.Other").bundleIdentifier, "org.example.Other");

    // The checks above use EXPECT, which does not leave the function on failure, so the variables
    // are put back in that case too.
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (saved[i]) {
            ::setenv(variables[i].c_str(), saved[i]->c_str(), 1);
        } else {
            ::unsetenv(variables[i].c_str());
        }
    }
}

}  // namespace
}  // namespace zovovazi
