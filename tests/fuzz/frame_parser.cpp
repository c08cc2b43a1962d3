// The board test program's frame parser: the board's byte stream (ADC frames and
// line-matching unit replies), cut into reads of any length, on any kind of board.
#include "FuzzSupport.h"
#include "stream/FrameParser.h"

#include <memory>

using namespace zelan::boardtest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t device = zelan::fuzz::takeByte(data, size);
    const std::uint8_t checks = zelan::fuzz::takeByte(data, size);
    auto parser = std::make_unique<TFrameParser>();
    TFrameParser::Device d;
    d.kind = device % 3;
    d.version = (device & 0x08) ? 0x300 : 0x200;
    d.channels0 = (device & 0x10) ? 12 : 6;
    parser->SetDevice(d);
    TFrameParser::Hooks hooks;
    hooks.reply = [](unsigned, unsigned, std::uint8_t, std::uint8_t) {};
    hooks.polarity = [](unsigned, unsigned, std::uint8_t) {};
    hooks.unitStarted = [checks](unsigned unit) { return (checks >> (unit % 8)) & 1; };
    hooks.blockDone = [](unsigned, const std::int16_t(*)[kChannelBlock]) {};
    parser->SetHooks(std::move(hooks));
    parser->Reset();
    parser->LevelStatsOn = (device & 0x20) != 0;
    parser->OverloadCountOn = (device & 0x40) != 0;
    for (unsigned adc = 0; adc < kAdcCount; ++adc) {
        parser->SetPolarityLimits(adc, 1 + (checks & 7), 64);
        if (checks & (0x10 << adc))
            parser->StartPolarityCheck(adc, checks % kAdcChannels);
    }
    // Each read's length is the byte before it, as the driver hands over what it has.
    while (size > 0) {
        const std::size_t want = zelan::fuzz::takeByte(data, size) + 1u;
        const std::size_t n = want < size ? want : size;
        parser->Feed(data, n);
        data += n;
        size -= n;
    }
    (void)parser->CurrentState();
    return 0;
}
