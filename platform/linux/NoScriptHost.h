#pragma once

#include "platform/ScriptHost.h"

namespace zovovazi {

// The Linux desktop has no application that answers scripts: every script compiles and every run reports the
// application as not running.
class NoScriptHost final : public ScriptHost {
  public:
    std::shared_ptr<CompiledScript> compile(std::string_view, std::string_view) override {
        return std::make_shared<Script>();
    }

  private:
    class Script final : public CompiledScript {
      public:
        ScriptResult execute() override { return ScriptResult::failure(kScriptErrorApplicationNotRunning); }
    };
};

}  // namespace zovovazi
