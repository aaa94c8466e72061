/*
 * Puts a live approval store's five maps into one JSON object under the store's own keys, so that
 * a test can compare them all at once.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "receiver/link/MacDeviceApprovalStore.h"

namespace zovovazi::testing {

inline const std::string kAlways{MacDeviceApprovalStore::alwaysKey};
inline const std::string kApproved{MacDeviceApprovalStore::tempApprovedKey};
inline const std::string kBlocked{MacDeviceApprovalStore::tempBlockedKey};
inline const std::string kNames{MacDeviceApprovalStore::knownNamesKey};
inline const std::string kChannels{MacDeviceApprovalStore::channelMapKey};

// The five maps of a store as they would be stored.
inline nlohmann::json mapsOf(const MacDeviceApprovalStore& store) {
    // The JSON library makes an object of this list because every element is a pair that starts
    // with a string. An empty map still gets its key.
    return {{kAlways, store.alwaysTrusted()},
            {kApproved, store.tempApprovedUntil()},
            {kBlocked, store.tempBlockedUntil()},
            {kNames, store.knownNames()},
            {kChannels, store.channelToDeviceId()}};
}

}  // namespace zovovazi::testing
