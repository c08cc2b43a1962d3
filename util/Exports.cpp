// The library's entry: prepares the cipher key while the library loads. Without it
// the cipher refuses every field and CipherProblem says which setting is wrong; the
// program that loaded the library goes on and reports it where a login needs it.
#include "zelanutil.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "ChannelListener.h"
#include "PassPhrase.h"
#include "RecordCipher.h"

namespace {

// Function-local statics are built on first call, so the load-time constructor can use them
// whatever the static initialisation order.
zelan::util::RecordCipher& cipher() {
    static zelan::util::RecordCipher instance;
    return instance;
}

zelan::util::ChannelListener& listener() {
    static zelan::util::ChannelListener instance(zelan::util::deviceAudioOutput());
    return instance;
}

// dladdr on Encrypt finds this library's file. A name without "/" gives ".", and a failed lookup
// gives empty.
std::string libraryDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Encrypt), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string& cipherProblem() {
    static std::string text;
    return text;
}

std::string& passPhraseSource() {
    static std::string text;
    return text;
}

// Runs when the library is loaded. The listener is built first, then the pass phrase is read from
// the library's directory.
__attribute__((constructor)) void prepareOnLoad() {
    (void)listener();
    const std::string dir = libraryDir();
    auto setting = zelan::util::loadPassPhrase(dir);
    const std::string variable = "environment variable ";
    const std::string variableName(zelan::util::kPassPhraseVariable);
    const std::string key = "ключ PassPhrase раздела [Cipher] в файле ";
    // rfind(variable, 0) == 0 is a prefix test on the source text.
    const bool fromVariable = setting.source.rfind(variable, 0) == 0;
    if (fromVariable)
        passPhraseSource() = "фраза задана переменной окружения " + variableName;
    else if (setting.source != zelan::util::kBuiltInSource)
        passPhraseSource() =
            "фраза задана ключом PassPhrase раздела [Cipher] в файле " + setting.source;
    else
        passPhraseSource() = "действует встроенная фраза; другую задают переменная окружения " +
                             variableName + " или " + key + (dir.empty() ? "." : dir) + "/" +
                             std::string(zelan::util::kSettingsFileName);
    // On success cipherProblem() stays empty. The refusal text is set only when the phrase is
    // absent or prepare fails.
    if (setting.phrase && cipher().prepare(*setting.phrase))
        return;
    cipherProblem() = zelan::util::refusalText(setting);
    // Also for a terminal: the programs show it in a window.
    std::fprintf(stderr,
                 "zelanutil: the users file key cannot be prepared (pass phrase from %s)\n%s\n",
                 setting.source.c_str(), cipherProblem().c_str());
}

// Null data is allowed only with length 0, and a negative length is refused.
bool validField(const uint8_t* data, int32_t length) {
    return length >= 0 && (data != nullptr || length == 0);
}

} // namespace

extern "C" {

int32_t Encrypt(uint8_t* Data, int32_t Length, int32_t Final) {
    if (!validField(Data, Length))
        return 0;
    return cipher().crypt(Data, std::size_t(Length), Final != 0) ? 1 : 0;
}

// Decrypt runs the same crypt call as Encrypt. Both return 1 on success and 0 on refusal.
int32_t Decrypt(uint8_t* Data, int32_t Length, int32_t Final) {
    if (!validField(Data, Length))
        return 0;
    return cipher().crypt(Data, std::size_t(Length), Final != 0) ? 1 : 0;
}

const char* CipherProblem(void) {
    return cipherProblem().c_str();
}

const char* PassPhraseSource(void) {
    return passPhraseSource().c_str();
}

int32_t ListenChanel(int32_t Port, int32_t SampleRate, int32_t Channels, int32_t BytesPerSample,
                     int32_t Mode) {
    // No exception may cross the C boundary, so any throw becomes 0.
    try {
        return listener().listen(Port, SampleRate, Channels, BytesPerSample, Mode);
    } catch (...) {
        return 0;
    }
}

int32_t GetReadHandlePipe(void) {
    return listener().openPipe();
}

int32_t ClosePipe(void) {
    return listener().closePipe() ? 1 : 0;
}

} // extern "C"
