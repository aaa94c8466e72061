#pragma once

#include <string>
#include <string_view>

#include "platform/Uuid.h"

namespace zovovazi {

// The receiver's GATT service and its two characteristics.
const Uuid& serviceUUID();
const Uuid& commandCharUUID();
const Uuid& imageCharUUID();

// The advertised local name: "QV#", the host id, ":" and as many whole characters of the display name as fit
// 28 bytes in all; "Mac" instead of the name when not one character fits.
std::string makeBleAdvertisedLocalName(std::string_view hostId, std::string_view hostDisplayName);

}  // namespace zovovazi
