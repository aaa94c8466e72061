#pragma once

#include <array>
#include <cstdint>

#include "platform/Bytes.h"

namespace zovovazi {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// Digests and signature checks. Safe to use from any thread.
class Cryptography {
  public:
    virtual ~Cryptography() = default;
    virtual Sha256Digest sha256(const Bytes& data) = 0;
    // Whether the signature is a valid Ed25519 signature of the whole message under the key.
    virtual bool verifyEd25519(const Ed25519PublicKey& key, const Bytes& message, const Bytes& signature) = 0;
};

}  // namespace zovovazi
