#pragma once
// The add-on window's work on the lines during a run, decided here and not in the
// window: pulse dialling of a number on chosen lines (seize, a second's wait, the first
// digit, then the units' confirmations carry it on), freeing the lines, transmitting a
// file into chosen lines of a local board, and sending the caller-ID request waveform.
// The window turns clicks into these calls and shows what they report.
#include <cstdint>
#include <functional>
#include <string>

namespace zelan::boardtest {

class TBoardRun;

class TAddonLines {
public:
    // How often a dialling is looked at, and how long a whole number may take.
    static constexpr unsigned kDialPollMs = 50;
    static constexpr unsigned kDialLimitMs = 120000;

    struct Hooks {
        std::function<void(const std::string&)> log;
        // Runs `next` after `ms` on the window's timer (tests: at once or by hand).
        std::function<void(unsigned ms, std::function<void()> next)> schedule;
        // The dialling has ended (all digits confirmed, the run ended, or the limit).
        std::function<void()> dialEnded;
    };

    explicit TAddonLines(TBoardRun& run) : run_(run) {}
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    int LineCount(unsigned unit) const;
    // Line n (unit n / 6) exists on the chosen board.
    bool Present(unsigned n) const;

    // The dial button: false (and the message) when no present line is chosen; else the
    // chosen lines are seized and the number starts a second later.
    bool StartDialling(const bool (&chosen)[18], const std::string& number);
    bool Dialling() const { return waiting_ || polling_; }
    // The lines of the dialling under way (or the last one).
    bool DialLine(unsigned n) const { return n < 18 && lines_[n]; }

    // Every present line's key off.
    void FreeLines();

    enum class Tx { Started, MaskChanged, Failed, NotRunning };
    // The transmit box ticked, or a line box changed while it is.
    Tx TransmitOn(const std::string& path, const bool (&dial)[18], bool cycle);
    // The transmit box cleared: true when a transmission ended.
    bool TransmitOff();

    // The caller-ID request waveform of `shape` at `percent` amplitude to the board.
    void SendAonReqSignal(int shape, int percent);
    // The run has started: boards of the second PCI kind and network boards get the
    // waveform.
    void RunStarted(int shape, int percent);

private:
    void Log(const std::string& text) const;
    void StartDigits();
    void Poll();
    void EndDialling();
    std::uint32_t Mask(const bool (&dial)[18]) const;

    TBoardRun& run_;
    Hooks hooks_;
    bool lines_[18] = {};
    std::string number_;
    bool waiting_ = false;
    bool polling_ = false;
    unsigned polls_ = 0;
};

} // namespace zelan::boardtest
