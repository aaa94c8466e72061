/*
 * Stands in for permissions, the login item, menu tracking, stored settings and DNS publishing, so
 * that a test sets the answers and reads back what was asked. The fakes can share one optional
 * log, which then shows the order of calls across services. The log is borrowed and has to outlive
 * them; with a null log they work the same and note nothing. Public fields are the test's controls
 * and results, and reading them adds no note.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DnsServicePublisher.h"
#include "platform/JsonUserDefaults.h"
#include "platform/LoginItem.h"
#include "platform/MenuTracking.h"
#include "platform/SystemPermissions.h"
#include "tests/support/EventLog.h"

namespace zovovazi::testing {

// Permissions that a test grants or refuses through two flags, both granted at first.
class FakeSystemPermissions final : public SystemPermissions {
  public:
    explicit FakeSystemPermissions(EventLog* log = nullptr) : log_(log) {}

    bool accessibilityTrusted = true;
    bool screenCaptureAccess = true;

    bool isAccessibilityTrusted(bool promptIfNeeded) override {
        // The log tells a call that may prompt from a silent check, while the answer is the same
        // flag for both.
        note(promptIfNeeded ? "permissions.accessibility(prompt)" : "permissions.accessibility");
        return accessibilityTrusted;
    }
    bool hasScreenCaptureAccess() override {
        note("permissions.screenCapture");
        return screenCaptureAccess;
    }

  private:
    void note(const char* event) {
        if (log_ != nullptr) {
            log_->add(event);
        }
    }
    EventLog* log_;
};

// A login item with scripted answers: a call without a scripted error succeeds and moves the status.
class FakeLoginItem final : public LoginItem {
  public:
    explicit FakeLoginItem(EventLog* log = nullptr) : log_(log) {}
    LoginItemStatus current = LoginItemStatus::notRegistered;
    // The status a successful registration leaves (requiresApproval where the user must agree first).
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
    // A set error stays in force for each later call until the test clears it.
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;

    LoginItemStatus status() const override {
        note("loginItem.status");
        return current;
    }
    std::optional<std::string> registerItem() override {
        note("loginItem.register");
        // With an error set, the status stays as it was, as after a registration that the system
        // refused.
        if (!registerError) {
            current = statusAfterRegister;
        }
        return registerError;
    }
    std::optional<std::string> unregisterItem() override {
        note("loginItem.unregister");
        if (!unregisterError) {
            current = LoginItemStatus::notRegistered;
        }
        return unregisterError;
    }

  private:
    void note(const char* event) const {
        if (log_ != nullptr) {
            log_->add(event);
        }
    }
    EventLog* log_;
};

// Menus that a test opens and closes by hand.
class FakeMenuTracking final : public MenuTracking {
  public:
    explicit FakeMenuTracking(EventLog* log = nullptr) : log_(log) {}

    bool trackingMenu = false;
    bool isTrackingMenu() const override { return trackingMenu; }
    void observe(Handler didBeginTracking, Handler didEndTracking) override {
        if (log_ != nullptr) {
            log_->add("menuTracking.observe");
        }
        // Only the latest pair of handlers is kept; a second call replaces the first.
        didBegin_ = std::move(didBeginTracking);
        didEnd_ = std::move(didEndTracking);
    }

    // Opens a menu: the event loop tracks it and the begin event goes out.
    void open(MenuIdentity menu) {
        // The flag is set before the handler runs, so a handler that asks isTrackingMenu gets
        // true.
        trackingMenu = true;
        if (didBegin_) {
            didBegin_(menu);
        }
    }
    // Closes a menu; the event loop stops tracking when the last one closed.
    void close(MenuIdentity menu, bool lastOne = true) {
        // For two nested menus, close the inner one with lastOne false to keep the flag true, then
        // the outer one with the default, which clears it before the end handler runs.
        if (lastOne) {
            trackingMenu = false;
        }
        if (didEnd_) {
            didEnd_(menu);
        }
    }

  private:
    EventLog* log_;
    Handler didBegin_;
    Handler didEnd_;
};

// Settings in memory that note every read and write in the log, and count the writes.
class RecordingUserDefaults final : public JsonUserDefaults {
  public:
    explicit RecordingUserDefaults(EventLog* log = nullptr) : log_(log) {}

    Lookup<std::string> string(std::string_view key) const override {
        note("defaults.read ", key);
        return JsonUserDefaults::string(key);
    }
    Lookup<bool> boolean(std::string_view key) const override {
        note("defaults.read ", key);
        return JsonUserDefaults::boolean(key);
    }
    Lookup<StringMap> stringMap(std::string_view key) const override {
        note("defaults.read ", key);
        return JsonUserDefaults::stringMap(key);
    }
    Lookup<DoubleMap> doubleMap(std::string_view key) const override {
        note("defaults.read ", key);
        return JsonUserDefaults::doubleMap(key);
    }

    void setString(std::string_view key, std::string_view value) override {
        note("defaults.write ", key);
        JsonUserDefaults::setString(key, value);
    }
    void setBoolean(std::string_view key, bool value) override {
        note("defaults.write ", key);
        JsonUserDefaults::setBoolean(key, value);
    }
    void setInteger(std::string_view key, std::int64_t value) override {
        note("defaults.write ", key);
        JsonUserDefaults::setInteger(key, value);
    }
    void setNumber(std::string_view key, double value) override {
        note("defaults.write ", key);
        JsonUserDefaults::setNumber(key, value);
    }
    void setStringMap(std::string_view key, const StringMap& value) override {
        note("defaults.write ", key);
        JsonUserDefaults::setStringMap(key, value);
    }
    void setDoubleMap(std::string_view key, const DoubleMap& value) override {
        note("defaults.write ", key);
        JsonUserDefaults::setDoubleMap(key, value);
    }
    void remove(std::string_view key) override {
        // Removal is logged as a write, with the same prefix as the setters.
        note("defaults.write ", key);
        JsonUserDefaults::remove(key);
    }

  protected:
    // Counting here follows the changes that the base class reports, not the setter calls, so the
    // number need not equal the write notes in the log.
    void didChange(const nlohmann::json&) override { ++writes; }

  public:
    int writes = 0;

  private:
    void note(const char* what, std::string_view key) const {
        if (log_ != nullptr) {
            // The prefix brings its own trailing space: "defaults.read " and the key "volume" give
            // "defaults.read volume".
            log_->add(what + std::string(key));
        }
    }
    EventLog* log_;
};

// A publisher that keeps its records in memory; a record counts as live until its registration is
// destroyed.
class FakeDnsServicePublisher final : public DnsServicePublisher {
  public:
    explicit FakeDnsServicePublisher(EventLog* log = nullptr) : log_(log) {}

    struct Published {
        DnsServiceRecord record;
        bool withdrawn = false;
    };

    std::unique_ptr<DnsServiceRegistration> publish(const DnsServiceRecord& record) override {
        if (log_ != nullptr) {
            log_->add("dns.publish");
        }
        // The list and the registration share this entry, so a withdrawal shows in the list, and a
        // registration may be destroyed after the publisher.
        auto entry = std::make_shared<Published>(Published{record, false});
        records.push_back(entry);
        return std::make_unique<Registration>(entry);
    }

    // Every record ever published, in order; withdrawn ones are marked.
    std::vector<std::shared_ptr<Published>> records;

    std::size_t liveCount() const {
        std::size_t live = 0;
        for (const auto& entry : records) {
            // With three entries of which the second is withdrawn, this adds 1, 0 and 1 and gives
            // 2.
            live += entry->withdrawn ? 0 : 1;
        }
        return live;
    }

  private:
    class Registration final : public DnsServiceRegistration {
      public:
        explicit Registration(std::shared_ptr<Published> entry) : entry_(std::move(entry)) {}
        ~Registration() override { entry_->withdrawn = true; }

      private:
        std::shared_ptr<Published> entry_;
    };

    EventLog* log_;
};

}  // namespace zovovazi::testing
