#pragma once
// The users file cipher: RC4 keyed as the Windows base cryptographic provider derives
// a default-length RC4 key from an MD5 hash, so that files written there stay readable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <nettle/arcfour.h>

namespace zelan::util {

class RecordCipher {
public:
    static constexpr std::size_t kKeyBytes = 16;
    // The provider's default RC4 key: 40 bits of the digest, then 11 zero salt bytes.
    static constexpr std::size_t kEffectiveBytes = 5;

    RecordCipher() = default;
    ~RecordCipher();
    RecordCipher(const RecordCipher&) = delete;
    RecordCipher& operator=(const RecordCipher&) = delete;

    // Derives the key from every byte of the pass phrase; an empty phrase is refused.
    bool prepare(std::string_view passPhrase);
    void release();
    bool ready() const;

    // Enciphers or deciphers in place (RC4 is its own inverse). With `final` set the
    // key stream starts afresh for the next call; without it the stream goes on.
    bool crypt(std::uint8_t* data, std::size_t length, bool final);

    static std::array<std::uint8_t, kKeyBytes> deriveKey(std::string_view passPhrase);

private:
    mutable std::mutex mutex_;
    bool ready_ = false;
    arcfour_ctx fresh_{};
    arcfour_ctx current_{};
};

} // namespace zelan::util
