/*
 * Methods of the text-to-speech object. It starts the shared engine, picks a voice by its index in
 * the engine's list, and posts synthesis jobs to the engine's worker thread. Each job either plays
 * its samples on the sound card or writes a wave to a temporary file that is then renamed to the
 * target. Every job ends in finish on the worker, which updates the counters and destination in
 * the Shared state under its mutex and calls the finished handler. WaitIdle waits on those
 * counters. Each public call reports through LastError: CheckResult sets or clears it from a code,
 * and guarded turns exceptions into kTextException.
 */
#include "TextToSpeech.h"

#include "IniFile.h"
#include "Paths.h"
#include "SpeechEngine.h"
#include "WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace zelan {

namespace {

// The message wave: the 58-byte header of recorded messages, then the samples.
bool writeWave(const std::string& path, const TWaveFormatBlock& f,
               const std::vector<std::int16_t>& samples, std::string& why) {
    audio::WaveWriter writer;
    const audio::PcmFormat format{static_cast<int>(f.SamplesPerSec), 1, 16};
    if (!writer.create(path, format) ||
        !writer.append(samples.data(), samples.size() * sizeof(std::int16_t))) {
        // writer.error() is read as an errno value, and the same message covers a failed create
        // and a failed append.
        why = "cannot write " + path + ": " + std::strerror(writer.error());
        return false;
    }
    writer.close();
    return true;
}

// A fresh, empty file beside the target that no other synthesis uses, with the mode
// of an ordinary file (0666 less the umask), as the message it becomes.
bool createTemporary(const std::string& target, std::string& temp, std::string& why) {
    // Up to 100 names are tried. Only a name that already exists (EEXIST) leads to another try;
    // any other error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = paths::temporaryPathFor(target);
        // O_EXCL makes the open fail when the name exists, so two syntheses never share a
        // temporary. The file is closed at once, still empty, and the wave writer fills it later.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    // The reason names the target's directory, or "." when the target has no directory part.
    const std::filesystem::path dir = std::filesystem::path(target).parent_path();
    why = "cannot create a file in " + (dir.empty() ? std::string(".") : dir.string()) + ": " +
          std::strerror(errno);
    return false;
}

// A signed decimal within the 64-bit range; nullopt when the text is no number.
std::optional<long long> readNumber(const IniFile& ini, const char* key) {
    const auto text = ini.value(kTextToSpeechSection, key);
    if (!text)
        return std::nullopt;
    std::string_view t = *text;
    // Only spaces are trimmed, at both ends: " 120 " reads as 120, while "", "12a" and "+5" give
    // nullopt, since from_chars takes no '+'.
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // A number beyond the 64-bit range sets ec to result_out_of_range and also gives nullopt.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return v;
}

// Runs body and returns its result. An exception of any kind becomes false with LastError set to
// kTextException, so none escapes a method wrapped in this.
template <typename F> bool guarded(TTextToSpeech& self, F&& body) {
    try {
        return body();
    } catch (...) {
        self.LastError = kTextException;
        return false;
    }
}

} // namespace

TTextToSpeech::TTextToSpeech() = default;

// Stopping the card first ends any playback that would hold up a job. WaitIdle then lets every
// posted job reach finish. Clearing the handler afterwards means a job that still holds shared_
// calls no handler of this object.
TTextToSpeech::~TTextToSpeech() {
    if (soundCard_)
        soundCard_->Stop();
    WaitIdle();
    std::lock_guard lock(shared_->mutex);
    shared_->handler = nullptr;
}

// Sets the reason and returns false, so a failure can be written as one return statement.
bool TTextToSpeech::fail(const std::string& why) {
    LastError = why;
    return false;
}

// Success clears LastError, so LastError always describes the last checked call.
bool TTextToSpeech::CheckResult(TSpeechResult value) {
    if (value == kSpeechOk) {
        LastError.clear();
        return true;
    }
    LastError = OleErrorText(value);
    return false;
}

bool TTextToSpeech::startEngine() {
    return CheckResult(TSpeechEngine::Instance().Start());
}

// The card is made once from the factory. The destination goes back to the sound card only when no
// file is pending, so a running SpeakToFile keeps DestFile.
void TTextToSpeech::ensureSoundCard() {
    if (!soundCard_)
        soundCard_ = SpeechSoundCardFactory()();
    std::lock_guard lock(shared_->mutex);
    if (shared_->pendingFiles == 0)
        shared_->destination = DestSoundCard;
}

bool TTextToSpeech::Init() {
    return guarded(*this, [&] {
        if (!startEngine())
            return false;
        ensureSoundCard();
        // The factory may give no card; that is reported as kSpeechNotRegistered.
        return CheckResult(soundCard_ ? kSpeechOk : kSpeechNotRegistered);
    });
}

bool TTextToSpeech::EnumEngines(std::vector<std::string>& list) {
    return guarded(*this, [&] {
        list.clear();
        if (!startEngine())
            return false;
        const auto voices = TSpeechEngine::Instance().Voices();
        // An empty voice list is reported with kSpeechFalse, which CheckResult turns into false
        // and "ERROR $00000001".
        if (!CheckResult(voices.empty() ? kSpeechFalse : kSpeechOk))
            return false;
        for (const auto& v : voices)
            list.push_back(v.Name);
        return true;
    });
}

bool TTextToSpeech::SelectEngine(int index) {
    return guarded(*this, [&] {
        ensureSoundCard();
        if (!startEngine())
            return false;
        const auto voices = TSpeechEngine::Instance().Voices();
        // An index out of range clears selected_, so Speak and the speed and pitch calls fail with
        // kTextNoEngine. EngineIndex and ModeName keep their old values.
        if (index < 0 || static_cast<std::size_t>(index) >= voices.size()) {
            selected_ = false;
            return CheckResult(kSpeechFalse);
        }
        const auto& v = voices[static_cast<std::size_t>(index)];
        // Speed and pitch are ours and stay as they are: a new voice is spoken at the
        // speed the operator chose, and reselecting never loses it.
        selected_ = true;
        voice_ = v.Identifier;
        EngineIndex = index;
        ModeName = v.Name;
        return CheckResult(kSpeechOk);
    });
}

// Runs on the worker. The handler is copied under the lock and called outside it, so the handler
// may call Destination or SetFinishedHandler. pending drops only after the handler returns, so
// when WaitIdle returns, every handler has run.
void TTextToSpeech::finish(const std::shared_ptr<Shared>& shared, const Finished& f) {
    std::function<void(const Finished&)> handler;
    {
        std::lock_guard lock(shared->mutex);
        if (f.ToFile && --shared->pendingFiles == 0)
            shared->destination = DestSoundCard; // the last file is complete
        handler = shared->handler;
    }
    if (handler)
        handler(f);
    std::lock_guard lock(shared->mutex);
    if (--shared->pending == 0)
        shared->idle.notify_all();
}

bool TTextToSpeech::Speak(const std::string& text) {
    return guarded(*this, [&] {
        if (!selected_)
            return fail(kTextNoEngine);
        {
            std::lock_guard lock(shared_->mutex);
            // Counted before posting, so a WaitIdle called right after Speak also waits for this
            // text.
            ++shared_->pending;
        }
        TSpeechEngine::Request r;
        r.Voice = voice_;
        r.Rate = static_cast<int>(speed_);
        r.Pitch = pitch_;
        r.Text = text;
        r.SampleRate = 16000;
        // The text always goes to the sound card, even while a file is being written.
        TSpeechEngine::Instance().PostSynthesis(
            std::move(r), [shared = shared_, card = soundCard_](TSpeechResult code,
                                                                std::vector<std::int16_t> samples,
                                                                std::string why) {
                Finished f;
                f.Ok = code == kSpeechOk;
                if (f.Ok && card)
                    f.Ok = card->Play(samples, 16000, &why);
                // The reason text is preferred; when it is empty, the code's name is used instead.
                if (!f.Ok)
                    f.Why = why.empty() ? OleErrorText(code) : why;
                finish(shared, f);
            });
        // Success means only that the text was posted; the outcome comes later through the
        // handler.
        return CheckResult(kSpeechOk);
    });
}

bool TTextToSpeech::SpeakToFile(const std::string& text, const std::string& fileName, int factor,
                                const TWaveFormatBlock* format) {
    (void)factor;
    return guarded(*this, [&] {
        const TWaveFormatBlock f = format ? *format : kSpeechWaveFormat;
        if (!startEngine())
            return false;
        const auto voices = TSpeechEngine::Instance().Voices();
        // The voice comes from EngineIndex, checked against the current list, and not from
        // selected_.
        if (EngineIndex < 0 || static_cast<std::size_t>(EngineIndex) >= voices.size())
            return CheckResult(kSpeechFalse);
        // Only mono 16-bit PCM (format tag 1) at 8000 to 48000 samples a second passes. 22050 Hz
        // mono passes; stereo or 96000 Hz gives kSpeechInvalidArg.
        if (f.FormatTag != 1 || f.Channels != 1 || f.BitsPerSample != 16 ||
            f.SamplesPerSec < 8000 || f.SamplesPerSec > 48000)
            return CheckResult(kSpeechInvalidArg);
        if (fileName.empty())
            return CheckResult(kSpeechInvalidArg);
        std::string temp, why;
        // The temporary is made before any counter changes, so a failure here leaves pending and
        // destination as they were.
        if (!createTemporary(fileName, temp, why))
            return fail(why);
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->pending;
            ++shared_->pendingFiles;
            shared_->destination = DestFile;
        }
        TSpeechEngine::Request r;
        r.Voice = voices[static_cast<std::size_t>(EngineIndex)].Identifier;
        r.Rate = static_cast<int>(speed_);
        r.Pitch = pitch_;
        r.Text = text;
        // The engine resamples to the file's own rate, so the samples match the rate in the wave
        // header.
        r.SampleRate = static_cast<int>(f.SamplesPerSec);
        TSpeechEngine::Instance().PostSynthesis(
            std::move(r),
            [shared = shared_, f, temp,
             fileName](TSpeechResult code, std::vector<std::int16_t> samples, std::string why) {
                Finished done;
                done.ToFile = true;
                done.FileName = fileName;
                // The wave is written only after a successful synthesis. A write failure puts its
                // reason into why.
                done.Ok = code == kSpeechOk && writeWave(temp, f, samples, why);
                // The rename comes only after the whole wave is written, so the target never holds
                // a partly written message.
                if (done.Ok && std::rename(temp.c_str(), fileName.c_str()) != 0) {
                    why = "cannot rename " + temp + " to " + fileName + ": " + std::strerror(errno);
                    done.Ok = false;
                }
                if (!done.Ok) {
                    // On any failure the temporary is deleted and the target is left untouched.
                    std::remove(temp.c_str());
                    done.Why = why.empty() ? OleErrorText(code) : why;
                }
                finish(shared, done);
            });
        return CheckResult(kSpeechOk);
    });
}

bool TTextToSpeech::SetSpeed(std::uint32_t value) {
    if (!selected_)
        return fail(kTextNoEngine);
    // A value outside the range is set to its nearer end rather than refused.
    speed_ = std::clamp(value, kSpeedMin, kSpeedMax);
    return CheckResult(kSpeechOk);
}

bool TTextToSpeech::GetSpeed(std::uint32_t& value) {
    if (!selected_)
        return fail(kTextNoEngine);
    value = speed_;
    return CheckResult(kSpeechOk);
}

bool TTextToSpeech::SetPitch(std::uint16_t value) {
    if (!selected_)
        return fail(kTextNoEngine);
    pitch_ = std::clamp(value, kPitchMin, kPitchMax);
    return CheckResult(kSpeechOk);
}

bool TTextToSpeech::GetPitch(std::uint16_t& value) {
    if (!selected_)
        return fail(kTextNoEngine);
    value = pitch_;
    return CheckResult(kSpeechOk);
}

bool TTextToSpeech::GetSpeedRange(std::uint32_t& min, std::uint32_t& max) {
    // Without a selected voice the outputs are left untouched, yet the call still returns true.
    if (selected_) {
        min = kSpeedMin;
        max = kSpeedMax;
    }
    return true;
}

bool TTextToSpeech::GetPitchRange(std::uint16_t& min, std::uint16_t& max) {
    if (selected_) {
        min = kPitchMin;
        max = kPitchMax;
    }
    return true;
}

void TTextToSpeech::LoadSettings(const std::string& iniFileName) {
    try {
        const IniFile ini(iniFileName);
        // A missing key selects voice 0. A failed selection only sets LastError, and the speed and
        // pitch calls below then fail with kTextNoEngine.
        SelectEngine(ini.readInteger(kTextToSpeechSection, "EngineIndex", 0));
        // One reading for both keys: a signed 64-bit number, so that a speed written
        // unsigned (above 2147483647) is not taken for -1. A missing or malformed
        // key, or -1, leaves the engine's own value; any other number outside the
        // attribute is set as its lowest or highest value, which the engine takes
        // as the end of its range.
        if (const auto speed = readNumber(ini, "Speed"); speed && *speed != -1)
            SetSpeed(static_cast<std::uint32_t>(std::clamp<long long>(*speed, 0, 0xFFFFFFFFLL)));
        // Pitch "70000" becomes 65535 here, and SetPitch then lowers it to kPitchMax. Pitch "-5"
        // becomes 0 and is raised to kPitchMin.
        if (const auto pitch = readNumber(ini, "Pitch"); pitch && *pitch != -1)
            SetPitch(static_cast<std::uint16_t>(std::clamp<long long>(*pitch, 0, 0xFFFF)));
    } catch (...) {
        LastError = kTextException;
    }
}

void TTextToSpeech::SaveSettings(const std::string& iniFileName) {
    try {
        IniFile ini(iniFileName);
        std::uint32_t speed = 0;
        std::uint16_t pitch = 0;
        // Without an engine there is no speed to read: -1 keeps the engine's own.
        const bool haveSpeed = GetSpeed(speed);
        const bool havePitch = GetPitch(pitch);
        // EngineIndex is written as it stands, even if its last selection failed.
        ini.writeInteger(kTextToSpeechSection, "EngineIndex", EngineIndex);
        ini.writeString(kTextToSpeechSection, "Speed", haveSpeed ? std::to_string(speed) : "-1");
        ini.writeString(kTextToSpeechSection, "Pitch", havePitch ? std::to_string(pitch) : "-1");
    } catch (...) {
        LastError = kTextException;
    }
}

int TTextToSpeech::Destination() const {
    std::lock_guard lock(shared_->mutex);
    // Read under the mutex, because finish changes it on the worker.
    return shared_->destination;
}

void TTextToSpeech::SetFinishedHandler(std::function<void(const Finished&)> handler) {
    std::lock_guard lock(shared_->mutex);
    // The handler is called later on the engine's worker thread, not on the caller's.
    shared_->handler = std::move(handler);
}

bool TTextToSpeech::WaitIdle(int timeoutMs) {
    std::unique_lock lock(shared_->mutex);
    auto done = [this] { return shared_->pending == 0; };
    // A negative timeout waits without limit. Otherwise the result is false when jobs are still
    // pending once the time is up.
    if (timeoutMs < 0) {
        shared_->idle.wait(lock, done);
        return true;
    }
    return shared_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

} // namespace zelan
