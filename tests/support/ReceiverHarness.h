#pragma once

#include <memory>

#include "receiver/MacBluetoothReceiver.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakePeripheralManager.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeSystemServices.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ManualWorkQueues.h"

namespace zovovazi::testing {

// A receiver on fakes and a virtual clock. Configure the fakes, then start().
class ReceiverHarness {
  public:
    ReceiverHarness() = default;
    ReceiverHarness(const ReceiverHarness&) = delete;
    ReceiverHarness& operator=(const ReceiverHarness&) = delete;

    EventLog log;
    FakeClock clock;
    ManualMainQueue queue{clock};
    ManualWorkQueues workQueues{clock};
    RecordingUserDefaults defaults{&log};
    BundleInfo bundleInfo = BundleInfo::current();
    FakeSystemPermissions permissions{&log};
    FakeLoginItem loginItem{&log};
    FakeMenuTracking menus{&log};
    FakeDnsServicePublisher dns{&log};
    FakeScreenList screens;
    FakeLaserOverlayWindowFactory overlayWindows;
    FakeApprovalPromptPresenter prompts{&log};
    ReceiverPorts ports{0, 0};
    // When set, the receiver gets this manager instead of the fake (and peripheral() is not available).
    PeripheralManagerFactory peripheralManagerOverride;

    MacBluetoothReceiver& start() {
        receiver_ = MacBluetoothReceiver::create(ReceiverServices{
            .clock = clock,
            .mainQueue = queue,
            .workQueues = workQueues,
            .defaults = defaults,
            .bundleInfo = bundleInfo,
            .permissions = permissions,
            .loginItem = loginItem,
            .menuTracking = menus,
            .screens = screens,
            .overlayWindowFactory = overlayWindows,
            .makePeripheralManager =
                peripheralManagerOverride
                    ? peripheralManagerOverride
                    : PeripheralManagerFactory([this](std::weak_ptr<PeripheralManagerDelegate> delegate,
                                                      MainQueue& mainQueue) {
                          auto manager =
                              std::make_unique<FakePeripheralManager>(std::move(delegate), mainQueue, &log);
                          peripheral_ = manager.get();
                          return std::unique_ptr<PeripheralManager>(std::move(manager));
                      }),
            .dnsServicePublisher = dns,
            .approvalPrompts = prompts,
            .ports = ports,
        });
        return *receiver_;
    }

    // Starts, then lets Bluetooth report powered on.
    MacBluetoothReceiver& startPoweredOn() {
        start();
        peripheral().changeState(PeripheralManagerState::poweredOn);
        queue.runUntilIdle();
        return *receiver_;
    }

    MacBluetoothReceiver& receiver() { return *receiver_; }
    FakePeripheralManager& peripheral() { return *peripheral_; }
    std::shared_ptr<MacBluetoothReceiver> shared() const { return receiver_; }

    // Counts the receiver's change notifications from now on.
    void watchChanges() {
        changeCount_ = 0;
        changes_ = receiver_->objectWillChange().subscribe([this] { ++changeCount_; });
    }
    int changeCount() const { return changeCount_; }

  private:
    std::shared_ptr<MacBluetoothReceiver> receiver_;
    FakePeripheralManager* peripheral_ = nullptr;
    int changeCount_ = 0;
    ChangeSignal::Subscription changes_;
};

}  // namespace zovovazi::testing
