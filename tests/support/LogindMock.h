#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"

namespace zovovazi::testing {

// How long a mock may take to come up, and a signal or reply to arrive.
inline constexpr int kLogindStartTimeoutMilliseconds = 20000;
inline constexpr int kLogindEventTimeoutMilliseconds = 10000;

// A private bus with python-dbusmock's logind template on it, as the system bus has logind. Like logind,
// GetSession refuses sessions that do not exist. Needs the Qt application.
class LogindMock {
  public:
    LogindMock();
    ~LogindMock();
    LogindMock(const LogindMock&) = delete;
    LogindMock& operator=(const LogindMock&) = delete;

    bool isReady() const { return ready_; }
    const std::string& address() const { return bus_.address(); }

    bool addSession(const QString& id, bool active);

    // Changes session properties and announces the change, as logind does.
    bool updateSession(const QString& id, const QVariantMap& properties);

    // Calls a method of the session object, such as Lock and Unlock, which the template answers with the
    // signal.
    bool callSession(const QString& id, const QString& method);

    bool emitPrepareForSleep(bool start);

    struct Inhibitor {
        QString what;
        QString who;
        QString why;
        QString mode;
    };

    // The inhibitor locks held now: the template drops one as soon as its descriptor is closed.
    std::vector<Inhibitor> inhibitors();

    // How often Inhibit has been called so far.
    int inhibitCallCount();

  private:
    bool mock(const QString& path, const QString& method, const QVariantList& arguments);
    bool call(const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, QDBusMessage* reply = nullptr);

    PrivateBus bus_;
    std::optional<ChildProcess> mock_;
    std::optional<QDBusConnection> control_;
    bool ready_ = false;
};

// Tests against the mock in which the caller's session is "c1", active: XDG_SESSION_ID names it during each
// test.
class LogindSessionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    LogindMock logind;
};

}  // namespace zovovazi::testing
