// The command grammar: every line reads as one command, coordinates only when finite, numbers in range.
#include <cmath>
#include <variant>

#include "control/WatchCommand.h"
#include "tests/fuzz/FuzzRules.h"

using namespace zovovazi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    // Ill-formed bytes are skipped, so the parser is exercised on well-formed text alone.
    if (!unicode::isValidUtf8(bytes)) {
        return 0;
    }
    const WatchCommand command = parseWatchCommand(bytes);
    FUZZ_REQUIRE(parseWatchCommand(bytes) == command);  // Reading depends on the text alone.
    // This holds both ways: the exact text must give the command, and a text with one more or one
    // fewer character must not.
    FUZZ_REQUIRE(std::holds_alternative<AppClosedCommand>(command) == (bytes == "APP:CLOSED"));
    // LaserCommand and ControlCommand are variants themselves, so a second get_if is needed to
    // reach the concrete command.
    if (const auto* laser = std::get_if<LaserCommand>(&command)) {
        FUZZ_REQUIRE(bytes.starts_with("LASER:"));
        // A move without a target is accepted; the coordinates are read only when there is one.
        if (const auto* move = std::get_if<LaserMoveCommand>(laser); move != nullptr && move->target) {
            FUZZ_REQUIRE(std::isfinite(move->target->x) && std::isfinite(move->target->y));
        }
        if (const auto* phase = std::get_if<TelemetryPhaseCommand>(laser)) {
            fuzz::requireValidUtf8(phase->phase);
            FUZZ_REQUIRE(phase->phase.find('|') == std::string::npos);
        }
        if (const auto* deck = std::get_if<TestDeckCommand>(laser)) {
            fuzz::requireValidUtf8(deck->command);
            FUZZ_REQUIRE(unicode::trimWhitespaceAndNewlines(deck->command) == deck->command);
        }
        if (const auto* qa = std::get_if<QaControlCommand>(laser)) {
            // The payload is the rest of the line unchanged, so "LASER:QA_x" has to give "x".
            FUZZ_REQUIRE("LASER:QA_" + qa->payload == bytes);
        }
    } else if (const auto* control = std::get_if<ControlCommand>(&command)) {
        if (const auto* step = std::get_if<SlideStepCommand>(control)) {
            FUZZ_REQUIRE(bytes == (step->isNext ? "NEXT" : "PREV"));
        }
    }
    const bool flag = parseBooleanArgument(bytes);
    const std::string upper = unicode::uppercased(bytes);
    // Uppercasing first makes "on" and "True" count as true, while " ON" with its space stays
    // false.
    FUZZ_REQUIRE(flag == (upper == "1" || upper == "ON" || upper == "TRUE"));
    return 0;
}
