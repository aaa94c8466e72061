#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "platform/ChangeSignal.h"
#include "receiver/ReceiverServices.h"

class QMenu;
class QSystemTrayIcon;

namespace zovovazi {

class MacBluetoothReceiver;
class QtMenuTracking;
class TrayMenu;

// What the application is told about the process it runs in.
struct AppProcess {
    // The running executable, which the menu reveals.
    std::string executablePath;
};

// The application: the one receiver, and its tray icon with the menu. Without a system tray the receiver
// runs without an icon.
class ZovovaziMacApp final : public QObject {
  public:
    ZovovaziMacApp(ReceiverServices services, QtMenuTracking& menuTracking, AppProcess process);
    ~ZovovaziMacApp() override;

    MacBluetoothReceiver& receiver() { return *receiver_; }
    // The tray menu, also when no tray is available to show it.
    QMenu& menu();
    TrayMenu& trayMenu() { return *trayMenu_; }
    // The icon's current symbol name.
    const QString& symbolName() const { return symbolName_; }

  private:
    void render();
    void scheduleRender();

    MainQueue& mainQueue_;
    DesktopLinks& desktopLinks_;
    std::string marketingVersion_;
    AppProcess process_;
    std::unique_ptr<TrayMenu> trayMenu_;
    std::shared_ptr<MacBluetoothReceiver> receiver_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QString symbolName_;
    bool renderScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // Lets queued renders see the app is gone.
    ChangeSignal::Subscription changes_;
};

}  // namespace zovovazi
