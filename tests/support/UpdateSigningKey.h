#pragma once

#include "platform/Bytes.h"
#include "platform/Cryptography.h"

namespace zovovazi::testing {

// A fresh Ed25519 key pair, made for one test.
class UpdateSigningKey {
  public:
    UpdateSigningKey();
    ~UpdateSigningKey();
    UpdateSigningKey(const UpdateSigningKey&) = delete;
    UpdateSigningKey& operator=(const UpdateSigningKey&) = delete;

    Ed25519PublicKey publicKey() const;
    // The 64-byte signature of the message.
    Bytes sign(const Bytes& message) const;

  private:
    void* key_;  // EVP_PKEY
};

}  // namespace zovovazi::testing
