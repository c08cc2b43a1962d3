#pragma once
// A sound device for tests: it plays and captures at the rate of its format, timed by
// a clock that the test moves, so that every byte heard or captured is known.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioDevice.h"

namespace zelan::audio {

class FakeClock {
public:
    std::chrono::microseconds now() const;
    // Moves the clock on and wakes every device waiting on it.
    void advance(std::chrono::microseconds step);

    // The time, for a caller that holds mutex().
    std::int64_t usLocked() const { return now_.count(); }
    // What the fake devices share: the lock of their state and the wake-up.
    std::mutex& mutex() const { return mutex_; }
    std::condition_variable& changed() const { return changed_; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::chrono::microseconds now_{0};
};

// What a fake output did, kept after the output is gone.
struct FakeOutputRecord {
    PcmFormat format{};
    bool open = false;
    int opens = 0;
    int resets = 0;
    std::vector<std::uint8_t> played; // every byte the "loudspeaker" got, in order
    std::deque<std::uint8_t> queued;  // written, not yet played
    std::uint64_t position = 0;       // since open or reset
    std::uint64_t written = 0;
    std::int64_t lastUs = 0;
    std::int64_t carryUs = 0;     // time not yet worth a whole frame
    std::int64_t silentUs = 0;    // time the device ran dry while open
    std::int64_t gapUs = 0;       // of that, dry spells that more sound followed
    std::int64_t dryUs = 0;       // the dry spell going on now
    std::uint64_t generation = 0; // bumped by reset and close to end a blocked write
};

struct FakeInputRecord {
    PcmFormat format{};
    bool open = false;
    std::uint64_t position = 0;
    std::int64_t openedUs = 0;
    bool stopped = false;
};

class FakeAudioBackend : public AudioBackend,
                         public std::enable_shared_from_this<FakeAudioBackend> {
public:
    explicit FakeAudioBackend(std::shared_ptr<FakeClock> clock);

    std::string name() const override { return "fake"; }
    bool hasOutputDevice() override;
    bool hasInputDevice() override;
    std::unique_ptr<AudioOutput> createOutput() override;
    std::unique_ptr<AudioInput> createInput() override;
    // The "sound card's" own volume (65535 on both channels unless set); false
    // without an output device.
    bool deviceOutputVolume(int& left, int& right) override;

    FakeClock& clock() const { return *clock_; }
    // Settings of the "sound card".
    void setDevices(bool output, bool input);
    void setDeviceOutputVolume(int left, int right);
    void setOpenFails(bool fails);
    // The sound server goes away: later writes and closes of an open output fail with a
    // reason.
    void setOutputLost(bool lost);
    void setOutputBuffer(std::chrono::milliseconds buffer);
    // Bytes the microphone will deliver, in order; silence after them.
    void feedInput(const std::vector<std::uint8_t>& bytes);

    // The outputs and inputs made so far, oldest first (records outlive the devices).
    std::vector<std::shared_ptr<FakeOutputRecord>> outputs() const;
    std::vector<std::shared_ptr<FakeInputRecord>> inputs() const;
    std::shared_ptr<FakeOutputRecord> lastOutput() const;
    // A copy of one record taken under the devices' lock.
    FakeOutputRecord snapshot(const FakeOutputRecord& record) const;
    FakeInputRecord snapshotInput(const FakeInputRecord& record) const;
    // Waits (in real time) until `ready` holds, each output played up to the clock
    // first. It runs under the devices' lock, so it reads records and calls no device.
    bool waitUntil(const std::function<bool()>& ready,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    friend class FakeOutput;
    // Brings every output's record up to the clock (what a look at the device sees).
    void playAllLocked() const;
    friend class FakeInput;
    std::shared_ptr<FakeClock> clock_;
    bool hasOutput_ = true;
    bool hasInput_ = true;
    bool openFails_ = false;
    bool outputLost_ = false;
    int deviceVolumeLeft_ = 65535;
    int deviceVolumeRight_ = 65535;
    std::chrono::milliseconds buffer_{200};
    std::deque<std::uint8_t> input_;
    std::vector<std::shared_ptr<FakeOutputRecord>> outputs_;
    std::vector<std::shared_ptr<FakeInputRecord>> inputs_;
};

} // namespace zelan::audio
