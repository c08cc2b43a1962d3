#pragma once
// Where spoken text goes when it is not written into a file: the sound card.
// The speech object plays through this seam so that the sound card back end
// (or a test's recorder) can be plugged in without the speech code knowing it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelan {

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

// Makes the sound card a new speech object plays on; tests and the program replace it.
using TSpeechSoundCardFactory = std::function<std::shared_ptr<TSpeechSoundCard>()>;
TSpeechSoundCardFactory& SpeechSoundCardFactory();

} // namespace zelan
