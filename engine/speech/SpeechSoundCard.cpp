#include "SpeechSoundCard.h"

namespace zelan {

namespace {

// Until a sound card is plugged in, speaking aloud fails with a plain reason.
class NoSoundCard : public TSpeechSoundCard {
public:
    bool Play(const std::vector<std::int16_t>&, int, std::string* why) override {
        if (why)
            *why = "no sound card";
        return false;
    }
};

} // namespace

TSpeechSoundCardFactory& SpeechSoundCardFactory() {
    static TSpeechSoundCardFactory factory = [] { return std::make_shared<NoSoundCard>(); };
    return factory;
}

} // namespace zelan
