#pragma once
// The speech object: lists the engines (espeak-ng voices, Russian first), selects
// one, speaks a text on the sound card or synthesises it into a message wave, and
// keeps the engine, speed and pitch in section "TEXTTOSPEECH" of the main INI.
//
// Every call returns at once; the work runs on the speech worker. A wave is written
// under a temporary name in its folder and renamed over the target only when it is
// complete, so a failed synthesis leaves the old message as it was. FileDone tells
// the caller when the file is there (or why not).
#include "SpeechResult.h"
#include "SpeechSoundCard.h"
#include "media/MessageWaveCheck.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelan {

// The format a message wave is asked in: PCM, mono, 16000 samples/s, 16 bits.
inline constexpr TWaveFormatBlock kSpeechWaveFormat{1, 1, 16000, 32000, 2, 16, 0};

inline constexpr const char* kTextToSpeechSection = "TEXTTOSPEECH";
inline constexpr const char* kTextException = "Исключительная ситуация!";
inline constexpr const char* kTextNoEngine = "Не выбран звуковой движок!";

// Our own limits: espeak-ng takes any number and does not clamp.
inline constexpr std::uint32_t kSpeedMin = 80; // words per minute
inline constexpr std::uint32_t kSpeedMax = 450;
inline constexpr std::uint32_t kSpeedDefault = 175;
inline constexpr std::uint16_t kPitchMin = 0;
inline constexpr std::uint16_t kPitchMax = 100;
inline constexpr std::uint16_t kPitchDefault = 50;

class TTextToSpeech {
public:
    // Destination of the text last queued: 0 none yet, 1 sound card, 2 a file that
    // is still being written.
    enum Destination : int { DestNone = 0, DestSoundCard = 1, DestFile = 2 };

    // The end of one piece of work, told on the speech worker thread.
    struct Finished {
        bool ToFile = false;
        std::string FileName; // the target, for a file
        bool Ok = true;
        std::string Why; // what failed
    };

    TTextToSpeech();
    ~TTextToSpeech(); // waits for this object's queued work

    TTextToSpeech(const TTextToSpeech&) = delete;
    TTextToSpeech& operator=(const TTextToSpeech&) = delete;

    bool Init();
    bool EnumEngines(std::vector<std::string>& list);
    bool SelectEngine(int index);
    bool Speak(const std::string& text);
    // The real-time factor is accepted for callers' sake: the engine writes as fast
    // as it can. Only 16-bit mono PCM formats are written.
    bool SpeakToFile(const std::string& text, const std::string& fileName, int factor = 100,
                     const TWaveFormatBlock* format = nullptr);

    bool SetSpeed(std::uint32_t value);
    bool GetSpeed(std::uint32_t& value);
    bool SetPitch(std::uint16_t value);
    bool GetPitch(std::uint16_t& value);
    // The limits of the selected engine; the live speed and pitch are not touched.
    bool GetSpeedRange(std::uint32_t& min, std::uint32_t& max);
    bool GetPitchRange(std::uint16_t& min, std::uint16_t& max);

    void LoadSettings(const std::string& iniFileName);
    void SaveSettings(const std::string& iniFileName);

    bool CheckResult(TSpeechResult value);

    int Destination() const;
    bool EngineSelected() const { return selected_; }

    // Set before the first Speak or SpeakToFile; called on the worker thread.
    void SetFinishedHandler(std::function<void(const Finished&)> handler);
    // Waits until every piece of work queued by this object has ended; false on timeout.
    bool WaitIdle(int timeoutMs = -1);

    std::string LastError;
    int EngineIndex = -1;
    std::string ModeName;

private:
    // What the worker shares with this object; outlives it while work is queued.
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        int pending = 0;      // queued pieces of work
        int pendingFiles = 0; // of them, files
        int destination = DestNone;
        std::function<void(const Finished&)> handler;
    };

    bool fail(const std::string& why);
    bool startEngine();
    void ensureSoundCard();
    static void finish(const std::shared_ptr<Shared>& shared, const Finished& f);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<TSpeechSoundCard> soundCard_;
    bool selected_ = false;
    std::string voice_;
    std::uint32_t speed_ = kSpeedDefault;
    std::uint16_t pitch_ = kPitchDefault;
};

} // namespace zelan
