#include "control/StateLines.h"

#include <gtest/gtest.h>

#include "platform/Unicode.h"

namespace zovovazi {
namespace {

TEST(StateLinesTest, StateAndAutomationLines) {
    EXPECT_EQ(makeStateLine(3, 12, "Keynote", "192.168.1.20", true), "STATE:3:12:Keynote:192.168.1.20:1");
    EXPECT_EQ(makeStateLine(1, 0, "Zoom: Slides", "127.0.0.1", false), "STATE:1:0:Zoom Slides:127.0.0.1:0");
    EXPECT_EQ(makeAutomationStatusLine(""), "NOTES:0:AUTH_OK");
    EXPECT_EQ(makeAutomationStatusLine("Keynote"), "NOTES:0:AUTH_DENIED:Keynote");
    EXPECT_EQ(makeAutomationStatusLine("Microsoft PowerPoint"), "NOTES:0:AUTH_DENIED:Microsoft PowerPoint");
}

TEST(StateLinesTest, NotesAreCleanedAndSentWhenThereIsSomethingToSay) {
    struct Case {
        const char* notes;
        std::int64_t total;
        const char* cleaned;
        bool sent;
    };
    const Case cases[] = {
        {"Intro\nPoint one", 10, "Intro Point one", true},
        {"Intro\r\nPoint one", 10, "Intro  Point one", true},
        {"\v\fTabs\tstay\t\n", 0, "Tabs\tstay", true},
        {"", 10, "", true},
        {"  \n ", 0, "", false},
        {"", 0, "", false},
    };
    for (const Case& c : cases) {
        const std::string cleaned = cleanNotes(c.notes);
        EXPECT_EQ(cleaned, c.cleaned) << c.notes;
        EXPECT_EQ(shouldSendNotesLine(cleaned, c.total), c.sent) << c.notes;
    }
    EXPECT_EQ(makeUdpNotesLine(4, ""), "NOTES:4:");
}

TEST(StateLinesTest, UdpNotesAreCutTo500Characters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
    std::string notes;
    for (int i = 0; i < 501; ++i) {
        notes += family;
    }
    const std::string line = makeUdpNotesLine(2, notes);
    EXPECT_EQ(line.rfind("NOTES:2:", 0), 0u);
    EXPECT_EQ(unicode::characterCount(line.substr(8)), 500u);
    EXPECT_EQ(line.size(), 8 + 500 * family.size());
}

TEST(StateLinesTest, BleNotesFitOneNotification) {
    // Slide 12 with a 185-byte notification leaves 185 - 9 = 176 bytes for the notes.
    const std::string emoji = "\U0001F600";  // four bytes
    const std::string notes = std::string(174, 'a') + emoji + "tail";
    EXPECT_EQ(makeBleNotesLine(12, notes, 185), "NOTES:12:" + std::string(174, 'a'));
    EXPECT_EQ(makeBleNotesLine(12, std::string(173, 'a') + emoji, 185), "NOTES:12:" + std::string(173, 'a'));
    // Never more than 420 bytes of notes, however large the notification.
    EXPECT_EQ(makeBleNotesLine(1, std::string(600, 'n'), 4096).size(), std::string("NOTES:1:").size() + 420);
    // A notification smaller than the prefix leaves no room.
    EXPECT_EQ(makeBleNotesLine(123456, "notes", 5), "NOTES:123456:");
}

TEST(StateLinesTest, BleLinesGoStateFirstThenNotesEachWithinItsCentralsNotification) {
    const std::string state = "STATE:12:20:Keynote:127.0.0.1:1";  // 31 bytes
    const std::string authorised = "NOTES:0:AUTH_OK";
    const std::string notes = std::string(174, 'a') + "\U0001F600tail";
    // Centrals 0, 1 and 2 with 185, 31 and 10 bytes. A reported size below 20 counts as 20: the state line
    // does not fit, the automation line does, and the notes line carries 11 bytes of notes.
    const std::vector<BleStateLine> lines =
        makeBleStateLines(state, authorised, 12, 20, notes, {185, 31, 10});
    EXPECT_EQ(lines, (std::vector<BleStateLine>{
                         {0, "STATE", state},
                         {0, "NOTES_AUTH", authorised},
                         {1, "STATE", state},
                         {1, "NOTES_AUTH", authorised},
                         {2, "NOTES_AUTH", authorised},
                         {0, "NOTES", "NOTES:12:" + std::string(174, 'a')},
                         {1, "NOTES", "NOTES:12:" + std::string(22, 'a')},
                         {2, "NOTES", "NOTES:12:" + std::string(11, 'a')},
                     }));

    // Empty notes: the notes line says so while there is a total, and is left out without one.
    EXPECT_EQ(makeBleStateLines(state, authorised, 4, 10, "", {185}).back(),
              (BleStateLine{0, "NOTES", "NOTES:4:"}));
    EXPECT_EQ(makeBleStateLines(state, authorised, 1, 0, "", {185}).size(), 2u);
    // A notes prefix longer than the notification leaves the notes line out.
    EXPECT_EQ(makeBleStateLines("STATE", authorised, 123456789012345, 0, "n", {20}).size(), 2u);
    EXPECT_TRUE(makeBleStateLines(state, authorised, 1, 1, "n", {}).empty());
}

}  // namespace
}  // namespace zovovazi
