#include <algorithm>

#include "platform/Unicode.h"
#include "platform/Uuid.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

void MacBluetoothReceiver::loadOrCreateHostId() {
    const Lookup<std::string> stored = services_.defaults.string(kHostIdDefaultsKey);
    if (stored.found() && unicode::characterCount(stored.value) == 6) {
        identity.hostId = stored.value;
        return;
    }
    std::string fresh = Uuid::random().text();
    std::erase(fresh, '-');
    identity.hostId = unicode::lowercased(fresh).substr(0, 6);
    services_.defaults.setString(kHostIdDefaultsKey, identity.hostId);
}

}  // namespace zovovazi
