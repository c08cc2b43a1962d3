#pragma once
// The exports of libzelanutil.so: the users file field cipher and the UDP audio
// channel listener. Plain C, 32-bit integer results.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELANUTIL_EXPORT __attribute__((visibility("default")))

// Enciphers / deciphers `Length` bytes at `Data` in place. With `Final` non-zero the key
// stream restarts for the next call (callers pass 1: every field starts the stream).
// Non-zero on success, 0 on failure.
ZELANUTIL_EXPORT int32_t Encrypt(uint8_t* Data, int32_t Length, int32_t Final);
ZELANUTIL_EXPORT int32_t Decrypt(uint8_t* Data, int32_t Length, int32_t Final);
// Why the cipher key could not be prepared while the library loaded (Encrypt and
// Decrypt then fail), naming the pass phrase setting; "" when it is ready.
ZELANUTIL_EXPORT const char* CipherProblem(void);
// Where the pass phrase in use comes from (or, for the built-in one, where another
// is set), in the operator's words.
ZELANUTIL_EXPORT const char* PassPhraseSource(void);

// Mode 0 stops listening (result 1); 1 MS-ADPCM played and piped, 2 MS-ADPCM piped,
// 3 raw PCM piped. 1 on success or when already listening, 0 on failure.
// Warning: the socket is bound on every local address and takes datagrams from any
// sender and broadcasts: anyone who can reach `Port` can play sound on the speaker and
// feed the pipe. Firewall the port so that only the audio source reaches it.
ZELANUTIL_EXPORT int32_t ListenChanel(int32_t Port, int32_t SampleRate, int32_t Channels,
                                      int32_t BytesPerSample, int32_t Mode);
// A new pipe for the PCM; returns its read descriptor, or 0 on failure. The listener
// keeps both ends: the host reads, never closes; ClosePipe and mode 0 close it.
ZELANUTIL_EXPORT int32_t GetReadHandlePipe(void);
// Closes the write end, then the read end; non-zero when the last close succeeded.
ZELANUTIL_EXPORT int32_t ClosePipe(void);

#ifdef __cplusplus
}
#endif
