#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/UpdateInstaller.h"
#include "platform/AlertPresenter.h"
#include "platform/BundleFiles.h"
#include "platform/HttpsClient.h"
#include "platform/ProcessLauncher.h"

namespace zovovazi::testing {

// Answers each address with the response the test set; any other address gets no connection.
class FakeHttpsClient final : public HttpsClient {
  public:
    HttpsResponse get(const HttpsRequest& request) override {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto found = responses.find(request.url);
        if (found != responses.end()) {
            return found->second;
        }
        return HttpsResponse{HttpsFailure{HttpsFailureKind::cannotConnect, "no network"}, 0, {}};
    }

    // A 200 response with the body.
    void serve(const std::string& url, std::string_view body) {
        responses[url] = HttpsResponse{{}, 200, bytesOf(body)};
    }

    std::map<std::string, HttpsResponse> responses;

    std::vector<HttpsRequest> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t requestCount(const std::string& url) const {
        const std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                      [&](const HttpsRequest& request) { return request.url == url; }));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<HttpsRequest> requests_;
};

// Installs nothing: records each request and answers with what the test chose, by default an installed
// bundle in /opt.
class FakeUpdateInstaller final : public UpdateInstaller {
  public:
    UpdateOutcome<InstalledUpdate> install(const UpdateInstallRequest& request) override {
        requests.push_back(request);
        return answer(request);
    }

    std::function<UpdateOutcome<InstalledUpdate>(const UpdateInstallRequest&)> answer =
        [](const UpdateInstallRequest&) -> UpdateOutcome<InstalledUpdate> {
        return InstalledUpdate{"/opt/ZovovaziMac.app",
                               "/opt/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver"};
    };
    std::vector<UpdateInstallRequest> requests;
};

// Records every argument vector; starts nothing.
class FakeProcessLauncher final : public ProcessLauncher {
  public:
    LaunchResult launchDetached(const std::vector<std::string>& arguments) override {
        launched.push_back(arguments);
        if (onLaunch) {
            onLaunch();
        }
        return result;
    }

    LaunchResult result{9999, {}};
    // Runs at each launch, for tests that look at the state the launch happens in.
    std::function<void()> onLaunch;
    std::vector<std::vector<std::string>> launched;
};

// Keeps each alert until the test chooses one of its buttons.
class FakeAlertPresenter final : public AlertPresenter {
  public:
    void present(const Alert& alert, ChoiceHandler onChoice) override {
        alerts.push_back(alert);
        handlers_.push_back(std::move(onChoice));
    }

    // Chooses a button of the newest alert that is still open.
    void choose(std::size_t buttonIndex) {
        ChoiceHandler handler = std::move(handlers_.back());
        handlers_.pop_back();
        if (handler) {
            handler(buttonIndex);
        }
    }
    std::size_t openCount() const { return handlers_.size(); }

    std::vector<Alert> alerts;

  private:
    std::vector<ChoiceHandler> handlers_;
};

// For receivers whose tests never reach the file system: every operation fails.
class UnusedBundleFiles final : public BundleFiles {
  public:
    std::filesystem::path temporaryRoot() override { return "/nonexistent"; }
    std::error_code makePrivateFolder(const std::filesystem::path&) override { return unsupported(); }
    std::error_code writeNewFile(const std::filesystem::path&, const Bytes&) override {
        return unsupported();
    }
    void removeTree(const std::filesystem::path&) override {}
    bool exists(const std::filesystem::path&) override { return false; }
    bool isRealFolder(const std::filesystem::path&) override { return false; }
    bool isWritableFolder(const std::filesystem::path&) override { return false; }
    bool isOnReadOnlyMount(const std::filesystem::path&) override { return false; }
    std::error_code copyTree(const std::filesystem::path&, const std::filesystem::path&) override {
        return unsupported();
    }
    std::error_code checkExecutable(const std::filesystem::path&) override { return unsupported(); }
    std::error_code swapIntoPlace(const std::filesystem::path&, const std::filesystem::path&) override {
        return unsupported();
    }

  private:
    static std::error_code unsupported() { return std::make_error_code(std::errc::function_not_supported); }
};

}  // namespace zovovazi::testing
