// The RIFF chunk reader and the message wave check, on a wave file.
#include "FuzzSupport.h"
#include "media/MessageWaveCheck.h"
#include "media/RiffExplorer.h"

#include <stdexcept>

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::inputFile(data, size, "message.wav");
    (void)IsMessageWaveFormat(ReadWaveFormat(path));
    // The reader raises on what it cannot read; that is its documented answer.
    for (const char* chunk : {"RIFF\\fmt ", "RIFF\\data", "RIFF LIST INFO"}) {
        try {
            TRiffExplorer riff(path);
            riff.Descend(chunk);
            char buffer[512];
            while (riff.Read(buffer, sizeof buffer) > 0) {
            }
            riff.Close();
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
