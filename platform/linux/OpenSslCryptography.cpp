/*
 * Hashes data and checks signatures with one-shot calls to OpenSSL's EVP layer, keeping no state
 * between calls. The key and context objects belong to unique_ptrs, so the early returns free them
 * too. A failed digest throws, while a verification answers false for an unusable key and for a
 * wrong signature alike.
 */
#include "platform/linux/OpenSslCryptography.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

namespace zovovazi {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Sha256Digest OpenSslCryptography::sha256(const Bytes& data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        // Only an exhausted memory makes the digest fail.
        throw std::bad_alloc();
    }
    return digest;
}

bool OpenSslCryptography::verifyEd25519(const Ed25519PublicKey& key, const Bytes& message,
                                        const Bytes& signature) {
    const std::unique_ptr<EVP_PKEY, KeyFree> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (publicKey == nullptr || context == nullptr) {
        return false;
    }
    // Ed25519 does its own hashing, so the digest type has to be null.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    // Only 1 is a match; 0 or a negative value means a mismatch or an error.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

}  // namespace zovovazi
