/*
 * Holds the script texts that ask PowerPoint and Keynote for their slide state, and turns the
 * reply into a SlideProbeResult. Both scripts join four values with the same separator, in the
 * order current slide, total, deck name, notes, and return empty text when there is nothing
 * usable. parseSlideScriptReply cuts that text with replyFields and then checks the numbers, so
 * separator and field order must change in the scripts and the parser together.
 */
#include "control/SlideScripts.h"

#include <algorithm>
#include <vector>

#include "platform/NumberParsing.h"
#include "platform/Unicode.h"

namespace zovovazi {

// For the total it asks the active presentation, then presentation 1; for the slide it asks the
// running slide show, then the window views, then the selection. The number is brought within 1
// and the total before the notes are read, because it picks the notes page. A shape named as a
// notes placeholder wins at once; otherwise the longest text outside the number, header, footer,
// date and image shapes is taken. The header's extern declaration gives this constant its external
// linkage.
const std::string_view kPowerPointSlideScript = R"script(
if (count of presentations) is 0 then return ""
set targetPresentation to active presentation
set totalSlides to 0
try
    set totalSlides to count of slides of targetPresentation
end try
if totalSlides is 0 then
    set targetPresentation to presentation 1
    try
        set totalSlides to count of slides of targetPresentation
    end try
end if
if totalSlides is 0 then return ""
set deckName to ""
try
    set deckName to (name of targetPresentation) as text
end try
set currentSlide to 0
try
    if exists slide show window 1 then
        set currentSlide to current show position of slide show view of slide show window 1
    end if
end try
if currentSlide is less than or equal to 0 then
    try
        if (count of slide show windows) > 0 then
            set currentSlide to current show position of slide show view of slide show window 1
        end if
    end try
end if
if currentSlide is less than or equal to 0 then
    try
        set currentSlide to slide index of slide of view of active window
    end try
end if
if currentSlide is less than or equal to 0 and (count of document windows) > 0 then
    try
        set currentSlide to slide index of slide of view of document window 1
    end try
end if
if currentSlide is less than or equal to 0 and (count of document windows) > 0 then
    try
        set currentSlide to slide index of slide 1 of slide range of selection of document window 1
    end try
end if
if currentSlide is less than or equal to 0 and (count of document windows) > 0 then
    try
        set currentSlide to slide index of slide range of selection of document window 1
    end try
end if
if currentSlide is less than or equal to 0 then set currentSlide to 1
if currentSlide > totalSlides then set currentSlide to totalSlides
set notesText to ""
try
    set fallbackText to ""
    repeat with notesShape in (shapes of notes page of slide currentSlide of targetPresentation)
        set shapeName to ""
        try
            set shapeName to name of notesShape
        end try
        set shapeText to ""
        try
            set shapeText to content of text range of text frame of notesShape
        end try
        if shapeText is not "" and shapeText is not (currentSlide as text) and shapeText is not "Click to add notes" then
            if shapeName contains "Notes Placeholder" then
                set notesText to shapeText
                exit repeat
            end if
            if shapeName does not contain "Slide Number" and shapeName does not contain "Header" and shapeName does not contain "Footer" and shapeName does not contain "Date" and shapeName does not contain "Slide Image" then
                if (length of shapeText) > (length of fallbackText) then set fallbackText to shapeText
            end if
        end if
    end repeat
    if notesText is "" then set notesText to fallbackText
end try
return (currentSlide as text) & "|||" & (totalSlides as text) & "|||" & deckName & "|||" & notesText
)script";

// A failure to read the slide number or the count reaches the outer handler and gives an empty
// reply, whereas a failing deck name only leaves that field empty. Notes that cannot be converted
// to text are read a second time, and stay empty when the value is missing.
const std::string_view kKeynoteSlideScript = R"script(
if (count of documents) is 0 then return ""
try
    tell front document
        set deckName to ""
        try
            set deckName to name as text
        end try
        set currentSlide to (slide number of current slide) as integer
        set totalSlides to (count of slides) as integer
        try
            set notesText to (presenter notes of current slide) as text
            if notesText is "missing value" then set notesText to ""
        on error
            set notesText to ""
            set rawNotes to presenter notes of current slide
            if rawNotes is not missing value then set notesText to rawNotes as text
        end try
    end tell
on error
    return ""
end try
return (currentSlide as text) & "|||" & (totalSlides as text) & "|||" & deckName & "|||" & notesText
)script";

namespace {

constexpr std::string_view kFieldSeparator = "|||";
constexpr std::size_t kReplyFields = 4;

// The reply's fields, split at each separator from the left, at most the first four.
std::vector<std::string_view> replyFields(std::string_view reply) {
    // These views point into the caller's text, so they are valid only as long as it is.
    std::vector<std::string_view> fields;
    while (fields.size() < kReplyFields) {
        const std::size_t separator = reply.find(kFieldSeparator);
        // Without a further separator, npos makes substr take the whole rest: "3|||12" gives "3"
        // and "12", and an empty reply gives one empty field.
        fields.push_back(reply.substr(0, separator));
        if (separator == std::string_view::npos) {
            break;
        }
        reply.remove_prefix(separator + kFieldSeparator.size());
    }
    return fields;
}

}  // namespace

std::optional<SlideProbeResult> parseSlideScriptReply(std::string_view reply) {
    const std::vector<std::string_view> fields = replyFields(reply);
    if (fields.size() < 2) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> current = numbers::parseInt64(fields[0]);
    const std::optional<std::int64_t> total = numbers::parseInt64(fields[1]);
    // The total must be at least 1 before std::clamp runs, since its lower bound may not exceed
    // its upper one.
    if (!current || !total || *total < 1) {
        return std::nullopt;
    }
    SlideProbeResult result;
    result.total = *total;
    // With a total of 12, a current slide of 0 becomes 1 and 15 becomes 12.
    result.current = std::clamp<std::int64_t>(*current, 1, *total);
    // A reply with only the two numbers is still accepted; deck name and notes then stay empty.
    if (fields.size() > 2) {
        result.deckName = unicode::trimWhitespaceAndNewlines(fields[2]);
    }
    if (fields.size() > 3) {
        result.notes = unicode::trimWhitespaceAndNewlines(fields[3]);
    }
    return result;
}

}  // namespace zovovazi
