/*
 * Builds the text lines that carry slide state, automation status and notes to controllers. The
 * functions keep no state: callers clean the notes first, then pass them to the UDP or the
 * Bluetooth builder, which differ in how they limit length. makeBleStateLines combines the pieces
 * for several centrals and drops what one notification cannot hold.
 */
#include "control/StateLines.h"

#include <algorithm>

#include "platform/Unicode.h"

namespace zovovazi {

namespace {

std::string notesPrefix(std::int64_t slide) {
    return "NOTES:" + std::to_string(slide) + ":";
}

std::size_t notificationSize(std::size_t maximumUpdateValueLength) {
    return std::max(maximumUpdateValueLength, kMinimumNotificationBytes);
}

}  // namespace

std::string makeStateLine(std::int64_t slide, std::int64_t total, std::string_view appName,
                          std::string_view localIPAddress, bool screenSharingAvailable) {
    std::string app(appName);
    // Colons separate the fields, so one inside the name would shift the address and sharing flag.
    std::erase(app, ':');
    return "STATE:" + std::to_string(slide) + ":" + std::to_string(total) + ":" + app + ":" +
           std::string(localIPAddress) + ":" + (screenSharingAvailable ? "1" : "0");
}

std::string makeAutomationStatusLine(std::string_view automationDeniedAppName) {
    if (automationDeniedAppName.empty()) {
        // The status shares the notes keyword, with 0 standing where a notes line has its slide
        // number.
        return "NOTES:0:AUTH_OK";
    }
    return "NOTES:0:AUTH_DENIED:" + std::string(automationDeniedAppName);
}

std::string cleanNotes(std::string_view notes) {
    std::string cleaned(notes);
    // Replacing single bytes leaves UTF-8 intact, as multi-byte characters contain no ASCII bytes.
    // A "\r\n" pair becomes two blanks.
    for (char& c : cleaned) {
        if (c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            c = ' ';
        }
    }
    return unicode::trimWhitespaceAndNewlines(cleaned);
}

bool shouldSendNotesLine(std::string_view cleanedNotes, std::int64_t total) {
    // A slide without notes in a deck of known length still yields a line such as "NOTES:3:".
    return !cleanedNotes.empty() || total > 0;
}

std::string makeUdpNotesLine(std::int64_t slide, std::string_view cleanedNotes) {
    return notesPrefix(slide) + unicode::characterPrefix(cleanedNotes, kUdpNotesCharacters);
}

std::string makeBleNotesLine(std::int64_t slide, std::string_view cleanedNotes,
                             std::size_t maxNotificationBytes) {
    const std::string prefix = notesPrefix(slide);
    // The comparison keeps the unsigned subtraction from wrapping. For slide 12 the prefix takes 9
    // bytes, so a limit of 185 leaves 176 for notes, while 512 leaves 503, which the next line
    // cuts to 420.
    const std::size_t room = maxNotificationBytes > prefix.size() ? maxNotificationBytes - prefix.size() : 0;
    return prefix + unicode::utf8Prefix(cleanedNotes, std::min(room, kBleNotesMaxBytes));
}

std::vector<BleStateLine> makeBleStateLines(std::string_view stateLine, std::string_view automationStatusLine,
                                            std::int64_t slide, std::int64_t total,
                                            std::string_view cleanedNotes,
                                            const std::vector<std::size_t>& maximumUpdateValueLengths) {
    std::vector<BleStateLine> lines;
    const auto addIfItFits = [&](std::size_t recipient, std::string_view tag, std::string_view line) {
        // State and status lines are never shortened. Notes are already cut to size, so they fail
        // here only when the prefix alone is too long.
        if (line.size() <= notificationSize(maximumUpdateValueLengths[recipient])) {
            lines.push_back({recipient, std::string(tag), std::string(line)});
        }
    };
    const std::size_t count = maximumUpdateValueLengths.size();
    for (std::size_t recipient = 0; recipient < count; ++recipient) {
        addIfItFits(recipient, "STATE", stateLine);
        addIfItFits(recipient, "NOTES_AUTH", automationStatusLine);
    }
    if (!shouldSendNotesLine(cleanedNotes, total)) {
        return lines;
    }
    for (std::size_t recipient = 0; recipient < count; ++recipient) {
        addIfItFits(
            recipient, "NOTES",
            makeBleNotesLine(slide, cleanedNotes, notificationSize(maximumUpdateValueLengths[recipient])));
    }
    return lines;
}

}  // namespace zovovazi
