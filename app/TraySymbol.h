#pragma once

#include <string_view>

namespace zovovazi {

// The tray icon's symbol for the receiver's state: disabled, enabled and ready, or enabled and not ready.
std::string_view traySymbolName(bool isReceiverEnabled, bool isWatchReady);

}  // namespace zovovazi
