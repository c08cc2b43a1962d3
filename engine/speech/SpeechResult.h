#pragma once
// Result codes of the speech engine in the COM form the settings and messages
// speak of (0 = success, the high bit = failure), and their texts.
#include <cstdint>
#include <string>

namespace zelan {

using TSpeechResult = std::uint32_t;

inline constexpr TSpeechResult kSpeechOk = 0;
inline constexpr TSpeechResult kSpeechFalse = 1; // e.g. no engine at that position
inline constexpr TSpeechResult kSpeechNotRegistered = 0x80040154;
inline constexpr TSpeechResult kSpeechNoAggregation = 0x80040110;
inline constexpr TSpeechResult kSpeechOutOfMemory = 0x8007000E;
inline constexpr TSpeechResult kSpeechInvalidArg = 0x80070057;
inline constexpr TSpeechResult kSpeechUnexpected = 0x8000FFFF;
inline constexpr TSpeechResult kSpeechNotInitialized = 0x800401F0;
inline constexpr TSpeechResult kSpeechNotRunning = 0x80040005;
inline constexpr TSpeechResult kSpeechFail = 0x80004005;

// "OK", "NOT REG", ... or "ERROR $" and eight upper-case hexadecimal digits.
std::string OleErrorText(TSpeechResult value);

} // namespace zelan
