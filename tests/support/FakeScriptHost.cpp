/*
 * Hands out scripts that run nothing. The host and its scripts share one record per application
 * name: compiling and running update its counts and read the answer set there at that moment, so a
 * test can change a result after compiling.
 */
#include "tests/support/FakeScriptHost.h"

namespace zovovazi::testing {

namespace {

// Answers what its application is set to answer at the time of each run.
class FakeScript final : public CompiledScript {
  public:
    explicit FakeScript(std::shared_ptr<FakeScriptedApplication> application)
        : application_(std::move(application)) {}

    ScriptResult execute() override {
        ++application_->executeCount;
        return application_->result;
    }

  private:
    // Shared ownership keeps the record valid for a script that outlives its host.
    std::shared_ptr<FakeScriptedApplication> application_;
};

}  // namespace

FakeScriptedApplication& FakeScriptHost::application(const std::string& name) {
    auto& application = applications_[name];
    if (!application) {
        application = std::make_shared<FakeScriptedApplication>();
    }
    return *application;
}

std::shared_ptr<CompiledScript> FakeScriptHost::compile(std::string_view applicationName,
                                                        std::string_view source) {
    // Called for its side effect: it creates a missing entry, so the find() below cannot return
    // end().
    application(std::string(applicationName));
    const std::shared_ptr<FakeScriptedApplication>& scripted = applications_.find(applicationName)->second;
    ++scripted->compileCount;
    scripted->lastSource = source;
    return scripted->compiles ? std::make_shared<FakeScript>(scripted) : nullptr;
}

}  // namespace zovovazi::testing
