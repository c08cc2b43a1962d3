/*
 * Turns a speech result code into the text shown for it. A linear search over a fixed table of
 * nine codes gives their names, and any other code gives "ERROR $" with eight upper-case
 * hexadecimal digits.
 */
#include "SpeechResult.h"

#include <array>
#include <cstdio>
#include <utility>

namespace zelan {

std::string OleErrorText(TSpeechResult value) {
    static constexpr std::array<std::pair<TSpeechResult, const char*>, 9> kTexts{{
        {kSpeechOk, "OK"},
        {kSpeechNotRegistered, "NOT REG"},
        {kSpeechNoAggregation, "NO AGGR"},
        {kSpeechOutOfMemory, "OUT OF MEMORY"},
        {kSpeechInvalidArg, "INVALID ARG"},
        {kSpeechUnexpected, "UNEXPECTED"},
        {kSpeechNotInitialized, "CO_E_NOTINITIALIZED"},
        {kSpeechNotRunning, "OLE_E_NOTRUNNING"},
        {kSpeechFail, "Неизвестная ошибка"},
    }};
    for (const auto& [code, text] : kTexts) {
        if (code == value)
            return text;
    }
    // Eight digits and the terminator fill the buffer exactly: kSpeechFalse, which is not in the
    // table, gives "ERROR $00000001".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(value));
    return std::string("ERROR $") + hex;
}

} // namespace zelan
