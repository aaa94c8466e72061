/*
 * Picks the tray icon's symbol name; a disabled receiver takes precedence, so readiness is then
 * ignored.
 */
#include "app/TraySymbol.h"

namespace zovovazi {

std::string_view traySymbolName(bool isReceiverEnabled, bool isWatchReady) {
    if (!isReceiverEnabled) {
        return "applewatch.slash";
    }
    return isWatchReady ? "applewatch.radiowaves.left.and.right" : "applewatch";
}

}  // namespace zovovazi
