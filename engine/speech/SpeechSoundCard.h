#pragma once
// Where spoken text goes when it is not written into a file: the sound card.
// The speech object plays through this seam; tests plug in a recorder.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelan {

namespace audio {
class AudioBackend;
}

class TSpeechSoundCard {
public:
    virtual ~TSpeechSoundCard() = default;
    // Plays 16-bit mono samples; called on the speech worker. False with the reason
    // when the card cannot play them.
    virtual bool Play(const std::vector<std::int16_t>& samples, int sampleRate,
                      std::string* why) = 0;
    // Ends what is playing; from any thread.
    virtual void Stop() {}
};

// The sound card over the project's audio output of `backend`.
std::shared_ptr<TSpeechSoundCard>
AudioSpeechSoundCard(std::shared_ptr<audio::AudioBackend> backend);

// Makes the sound card a new speech object plays on; tests and the program replace it.
using TSpeechSoundCardFactory = std::function<std::shared_ptr<TSpeechSoundCard>()>;
TSpeechSoundCardFactory& SpeechSoundCardFactory();

} // namespace zelan
