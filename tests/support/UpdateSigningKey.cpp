/*
 * Makes an Ed25519 key pair with OpenSSL, gives out the raw public key and signs messages with the
 * private one, so that a signature can be checked against publicKey().
 */
#include "tests/support/UpdateSigningKey.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zovovazi::testing {

UpdateSigningKey::UpdateSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (key_ == nullptr) {
        throw std::runtime_error("no Ed25519 key");
    }
}

UpdateSigningKey::~UpdateSigningKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

Ed25519PublicKey UpdateSigningKey::publicKey() const {
    Ed25519PublicKey key{};
    std::size_t length = key.size();
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), key.data(), &length);
    return key;
}

Bytes UpdateSigningKey::sign(const Bytes& message) const {
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Bytes signature(64);
    // Holds the buffer's size going in and the signature's size coming out.
    std::size_t length = signature.size();
    // The digest stays null because Ed25519 hashes the message itself; it also needs the one-shot
    // EVP_DigestSign.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        throw std::runtime_error("signing failed");
    }
    signature.resize(length);
    return signature;
}

}  // namespace zovovazi::testing
