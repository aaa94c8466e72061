#pragma once

#include "platform/Uuid.h"

namespace zovovazi {

// The receiver's GATT service and its two characteristics.
const Uuid& serviceUUID();
const Uuid& commandCharUUID();
const Uuid& imageCharUUID();

}  // namespace zovovazi
