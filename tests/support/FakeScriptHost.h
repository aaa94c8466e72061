#pragma once

#include <map>
#include <string>

#include "platform/ScriptHost.h"

namespace zovovazi::testing {

// What one scripted application does: whether scripts for it compile, what every run answers, and how
// often each happened.
struct FakeScriptedApplication {
    bool compiles = true;
    ScriptResult result = ScriptResult::failure(kScriptErrorApplicationNotRunning);
    int compileCount = 0;
    int executeCount = 0;
    std::string lastSource;
};

// A script host whose applications answer as the test sets them. An application the test did not set up
// compiles every script and reports itself as not running.
class FakeScriptHost final : public ScriptHost {
  public:
    // The application of this name, set up with the defaults on first use.
    FakeScriptedApplication& application(const std::string& name);

    std::shared_ptr<CompiledScript> compile(std::string_view applicationName,
                                            std::string_view source) override;

  private:
    std::map<std::string, std::shared_ptr<FakeScriptedApplication>, std::less<>> applications_;
};

}  // namespace zovovazi::testing
