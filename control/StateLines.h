#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines that tell controllers the slide state: the state line, the automation-status line and the notes
// line.
namespace zovovazi {

inline constexpr std::size_t kUdpNotesCharacters = 500;
inline constexpr std::size_t kBleNotesMaxBytes = 420;
inline constexpr std::size_t kMinimumNotificationBytes = 20;

// "STATE:" slide ":" total ":" application (colons removed) ":" address ":" sharing ("1" or "0").
std::string makeStateLine(std::int64_t slide, std::int64_t total, std::string_view appName,
                          std::string_view localIPAddress, bool screenSharingAvailable);

// "NOTES:0:AUTH_OK", or "NOTES:0:AUTH_DENIED:" followed by the application that refused notes access.
std::string makeAutomationStatusLine(std::string_view automationDeniedAppName);

// Line breaks, vertical tabs and form feeds become blanks, then the ends are trimmed.
std::string cleanNotes(std::string_view notes);

// Whether a notes line goes out at all: there are notes, or there is a total.
bool shouldSendNotesLine(std::string_view cleanedNotes, std::int64_t total);

// "NOTES:" slide ":" notes, the notes cut to 500 characters.
std::string makeUdpNotesLine(std::int64_t slide, std::string_view cleanedNotes);

// "NOTES:" slide ":" notes, the notes cut to whole characters so that the line fits one notification of
// maxNotificationBytes, and never more than 420 bytes of notes.
std::string makeBleNotesLine(std::int64_t slide, std::string_view cleanedNotes,
                             std::size_t maxNotificationBytes);

// One line for one central, with the tag under which a newer line of its kind replaces it in a queue.
struct BleStateLine {
    // Index of the central in the list the lines were made for.
    std::size_t recipient = 0;
    std::string tag;
    std::string line;

    friend bool operator==(const BleStateLine&, const BleStateLine&) = default;
};

// The slide-state lines for Bluetooth centrals, given the largest value one notification to each can carry,
// in sending order: for every central its state line ("STATE") and its automation-status line
// ("NOTES_AUTH"), then for every central its notes line ("NOTES") when there is one to send. Each line is
// one notification of at most the central's size, counted as at least 20 bytes; a line that does not fit is
// left out for that central.
std::vector<BleStateLine> makeBleStateLines(std::string_view stateLine, std::string_view automationStatusLine,
                                            std::int64_t slide, std::int64_t total,
                                            std::string_view cleanedNotes,
                                            const std::vector<std::size_t>& maximumUpdateValueLengths);

}  // namespace zovovazi
