#pragma once

#include "platform/Cryptography.h"

namespace zovovazi {

// SHA-256 and Ed25519 through OpenSSL's EVP interface.
class OpenSslCryptography final : public Cryptography {
  public:
    Sha256Digest sha256(const Bytes& data) override;
    bool verifyEd25519(const Ed25519PublicKey& key, const Bytes& message, const Bytes& signature) override;
};

}  // namespace zovovazi
