/*
 * Owns the receiver and its tray menu and keeps the menu in step with the state. A change
 * notification or a chosen row leads to scheduleRender(), which queues one render() on the main
 * queue; that builds fresh rows from the receiver and updates the icon. Chosen rows go the other
 * way, through performMenuCommand().
 */
#include "app/ZovovaziMacApp.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/MenuCommands.h"
#include "app/MenuModel.h"
#include "app/TraySymbol.h"
#include "app/qt/TrayMenu.h"
#include "platform/qt/QtMenuTracking.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

ZovovaziMacApp::ZovovaziMacApp(ReceiverServices services, QtMenuTracking& menuTracking, AppProcess process)
    : mainQueue_(services.mainQueue),
      desktopLinks_(services.desktopLinks),
      marketingVersion_(currentMarketingVersion(services.bundleInfo)),
      process_(std::move(process)) {
    // The callback uses receiver_, which is still null here; that holds because it runs only once
    // a row is chosen.
    trayMenu_ = std::make_unique<TrayMenu>(menuTracking, [this](const MenuCommand& command) {
        performMenuCommand(command, MenuCommandTarget{*receiver_, desktopLinks_, process_.executablePath,
                                                      [this] { receiver_->endProcess(); }});
        // The chosen row may have flipped its own check mark: the next render puts back the published value.
        scheduleRender();
    });
    // Moves the services away, so whatever this class needs from them has to be read in the
    // initializer list.
    receiver_ = MacBluetoothReceiver::create(std::move(services));

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = new QSystemTrayIcon(this);
        trayIcon_->setToolTip(QStringLiteral("Zovovazi"));
        trayIcon_->setContextMenu(&menu());
        // A left click opens the same menu, as a click on a menu-bar item does.
        QObject::connect(trayIcon_, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) {
                                 menu().popup(QCursor::pos());
                             }
                         });
    }
    // The notification comes before the change: render once the change is made.
    changes_ = receiver_->objectWillChange().subscribe([this] { scheduleRender(); });
    // Gives the icon its first image before it is shown: symbolName_ starts empty and so differs
    // from the chosen name.
    render();
    if (trayIcon_ != nullptr) {
        trayIcon_->show();
    }
}

// Defined here because unique_ptr needs the complete TrayMenu to delete it.
ZovovaziMacApp::~ZovovaziMacApp() = default;

QMenu& ZovovaziMacApp::menu() {
    return trayMenu_->root();
}

// Merges bursts: five changes before the queue runs give one render.
void ZovovaziMacApp::scheduleRender() {
    if (renderScheduled_) {
        return;
    }
    renderScheduled_ = true;
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) {
            return;
        }
        // Cleared before rendering, so that a change during render() can queue another one.
        renderScheduled_ = false;
        render();
    });
}

void ZovovaziMacApp::render() {
    const PublishedValues& state = receiver_->published();
    trayMenu_->render(buildMenu(menuSnapshotOf(*receiver_, marketingVersion_)));
    const std::string_view name = traySymbolName(state.isReceiverEnabled, state.isWatchReady);
    const QString symbol = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (symbol != symbolName_) {
        symbolName_ = symbol;
        if (trayIcon_ != nullptr) {
            trayIcon_->setIcon(QIcon(QStringLiteral(":/icons/%1.xpm").arg(symbol)));
        }
    }
}

}  // namespace zovovazi
