#include "platform/linux/XInputDevices.h"

#include <string_view>

namespace zovovazi {

namespace {

// The X server's name of the master pointer it starts with.
constexpr std::string_view kCorePointerName = "Virtual core pointer";

}  // namespace

const XIDeviceInfo* findCorePointer(const XIDeviceInfo* devices, int count) {
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XIMasterPointer && devices[i].name != nullptr &&
            devices[i].name == kCorePointerName) {
            return &devices[i];
        }
    }
    return nullptr;
}

}  // namespace zovovazi
