#pragma once

#include <QObject>

#include <memory>

#include "platform/ChangeSignal.h"
#include "receiver/ReceiverServices.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zovovazi {

class MacBluetoothReceiver;
class QtMenuTracking;

// The application: the one receiver, and its tray icon with the menu. Without a system tray the receiver
// runs without an icon.
class ZovovaziMacApp final : public QObject {
  public:
    ZovovaziMacApp(ReceiverServices services, QtMenuTracking& menuTracking);
    ~ZovovaziMacApp() override;

    MacBluetoothReceiver& receiver() { return *receiver_; }
    // The tray menu, also when no tray is available to show it.
    QMenu& menu() { return *menu_; }
    // The icon's current symbol name.
    const QString& symbolName() const { return symbolName_; }

  private:
    void render();
    void scheduleRender();

    std::shared_ptr<MacBluetoothReceiver> receiver_;
    MainQueue& mainQueue_;
    std::unique_ptr<QMenu> menu_;
    QAction* statusAction_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QString symbolName_;
    bool renderScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // Lets queued renders see the app is gone.
    ChangeSignal::Subscription changes_;
};

}  // namespace zovovazi
