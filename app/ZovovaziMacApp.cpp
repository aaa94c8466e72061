#include "app/ZovovaziMacApp.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdlib>

#include "app/TraySymbol.h"
#include "platform/qt/QtMenuTracking.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

ZovovaziMacApp::ZovovaziMacApp(ReceiverServices services, QtMenuTracking& menuTracking)
    : mainQueue_(services.mainQueue), menu_(std::make_unique<QMenu>()) {
    menuTracking.track(menu_.get());
    receiver_ = MacBluetoothReceiver::create(std::move(services));

    statusAction_ = menu_->addAction(QString());
    statusAction_->setEnabled(false);
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Quit Zovovazi Receiver"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Every setting and rule is already stored when it changed, names within a second: what still waits is
    // written, and the process ends at once.
    QObject::connect(quit, &QAction::triggered, [this] {
        receiver_->approvalStore().writePendingChanges();
        std::_Exit(EXIT_SUCCESS);
    });

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = new QSystemTrayIcon(this);
        trayIcon_->setToolTip(QStringLiteral("Zovovazi"));
        trayIcon_->setContextMenu(menu_.get());
    }
    // The notification comes before the change: render once the change is made.
    changes_ = receiver_->objectWillChange().subscribe([this] { scheduleRender(); });
    render();
    if (trayIcon_ != nullptr) {
        trayIcon_->show();
    }
}

ZovovaziMacApp::~ZovovaziMacApp() = default;

void ZovovaziMacApp::scheduleRender() {
    if (renderScheduled_) {
        return;
    }
    renderScheduled_ = true;
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) {
            return;
        }
        renderScheduled_ = false;
        render();
    });
}

void ZovovaziMacApp::render() {
    const PublishedValues& state = receiver_->published();
    statusAction_->setText(QString::fromStdString(state.statusMessage));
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
