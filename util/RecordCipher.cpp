/*
 * Keeps two RC4 states under one mutex: fresh_ is the state right after keying, and current_ is
 * the one crypt advances. A final call rewinds the key stream by copying fresh_ back.
 */
#include "RecordCipher.h"

#include <cstring>

#include <nettle/md5.h>

namespace zelan::util {

namespace {
// Key material must not linger in memory after release.
void wipe(void* p, std::size_t n) {
    // The compiler must perform volatile stores, so they are not dropped as dead writes before the
    // memory is freed.
    volatile auto* b = static_cast<volatile unsigned char*>(p);
    while (n--)
        *b++ = 0;
}
} // namespace

RecordCipher::~RecordCipher() {
    release();
}

std::array<std::uint8_t, RecordCipher::kKeyBytes>
RecordCipher::deriveKey(std::string_view passPhrase) {
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, passPhrase.size(), reinterpret_cast<const std::uint8_t*>(passPhrase.data()));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);
    std::array<std::uint8_t, kKeyBytes> key{};
    // Bytes 5 to 15 stay zero from the value-initialized array.
    std::memcpy(key.data(), digest, kEffectiveBytes);
    wipe(digest, sizeof digest);
    wipe(&md5, sizeof md5);
    return key;
}

bool RecordCipher::prepare(std::string_view passPhrase) {
    std::lock_guard lock(mutex_);
    // Cleared first, so a refused phrase leaves the cipher unusable instead of keyed with the
    // previous one.
    ready_ = false;
    if (passPhrase.empty())
        return false;
    auto key = deriveKey(passPhrase);
    arcfour_set_key(&fresh_, key.size(), key.data());
    wipe(key.data(), key.size());
    current_ = fresh_;
    ready_ = true;
    return true;
}

void RecordCipher::release() {
    std::lock_guard lock(mutex_);
    ready_ = false;
    wipe(&fresh_, sizeof fresh_);
    wipe(&current_, sizeof current_);
}

bool RecordCipher::ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

bool RecordCipher::crypt(std::uint8_t* data, std::size_t length, bool final) {
    std::lock_guard lock(mutex_);
    // A null pointer with length 0 is accepted, which lets a call only restart the stream.
    if (!ready_ || (data == nullptr && length != 0))
        return false;
    if (length != 0)
        arcfour_crypt(&current_, length, data, data);
    if (final)
        current_ = fresh_;
    return true;
}

} // namespace zelan::util
