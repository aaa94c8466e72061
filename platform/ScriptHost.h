#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zovovazi {

// Error numbers that a script run reports.
inline constexpr int kScriptErrorApplicationNotRunning = -600;
// The user has not allowed this program to control the application.
inline constexpr int kScriptErrorAutomationNotPermitted = -1743;
// Controlling the application needs the user's consent, which has not been asked for yet.
inline constexpr int kScriptErrorAutomationNeedsConsent = -1744;

// The outcome of one run: the result's text value, or the error number.
struct ScriptResult {
    bool succeeded = false;
    // On success: the result as text; none when the result has no text value.
    std::optional<std::string> stringValue;
    // On failure: the error number.
    int errorNumber = 0;

    static ScriptResult success(std::optional<std::string> value) { return {true, std::move(value), 0}; }
    static ScriptResult failure(int number) { return {false, std::nullopt, number}; }
};

// A script compiled once and run any number of times. A run blocks until the application answers.
class CompiledScript {
  public:
    virtual ~CompiledScript() = default;
    virtual ScriptResult execute() = 0;
};

// Runs scripts that query other applications. Main thread only.
class ScriptHost {
  public:
    virtual ~ScriptHost() = default;

    // Compiles the statements of source as sent to the named application; none when they do not compile.
    virtual std::shared_ptr<CompiledScript> compile(std::string_view applicationName,
                                                    std::string_view source) = 0;
};

}  // namespace zovovazi
