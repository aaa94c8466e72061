#pragma once

#include <X11/extensions/XInput2.h>

namespace zovovazi {

// The master pointer of the core protocol among the devices of an XIQueryDevice answer; null when it is not
// among them. Together with its paired keyboard it is the core pair that every client uses until it chooses
// another client pointer.
const XIDeviceInfo* findCorePointer(const XIDeviceInfo* devices, int count);

}  // namespace zovovazi
