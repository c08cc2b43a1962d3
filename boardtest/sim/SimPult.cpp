/*
 * Runs the console model one millisecond per Step. Tap keeps the DAC and register words that the
 * console board passes through its command tap. TakeStep moves the source voltage toward the DAC's
 * target and works out each line's voltage from the keys and the faults. Step turns that snapshot
 * into console frames and into the board's per-unit replies and ADC samples. Steps come from
 * Start's thread or from Advance, one at a time under stepLock_, while mutex_ guards the DAC,
 * registers, faults and voltage.
 */
#include "SimPult.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace zelan::boardtest {

namespace {
// Some 15 to 50 ms of each stream: the readers stay close to the model's clock, so a
// wait measured on that clock sees the data of its time and the tracking acts on
// fresh readings. The board's reader is woken per transfer, so at least two fit.
constexpr std::size_t kBoardBacklog = 16 * 1024;
constexpr std::size_t kConsoleBacklog = 1024;
// The source falls 0.5 % short of what the DAC asks, so the tracking has work to do.
constexpr double kSourceGain = 0.995;

// Four bytes per frame: zero, 'G', the low 8 bits of value, then the type in the high nibble over
// value bits 8 to 11; type 1 with value 0x123 gives 00 47 23 13.
void PutFrame(std::vector<std::uint8_t>& out, unsigned type, std::uint32_t value) {
    out.push_back(0x00);
    out.push_back('G');
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(type << 4 | ((value >> 8) & 0x0F)));
}
} // namespace

SimPult::SimPult(std::shared_ptr<SimLocalBoard> console, std::shared_ptr<SimLocalBoard> board)
    : console_(std::move(console)), board_(std::move(board)) {
    // The model makes both streams: the boards' own generators stay quiet.
    console_->SetFramesPerMs(0);
    board_->SetFramesPerMs(0);
    // Only the console's words are tapped, so commands sent to the board under test never change
    // the model.
    console_->SetCommandTap([this](unsigned unit, std::uint32_t word) { Tap(unit, word); });
}

SimPult::~SimPult() {
    Stop();
    console_->SetCommandTap(nullptr);
}

void SimPult::SetFaults(const SimPultFaults& faults) {
    {
        // The lock is released before the units are changed, because mutex_ is taken inside a
        // board's lock and must never be held around one.
        std::lock_guard lock(mutex_);
        faults_ = faults;
    }
    for (unsigned u = 0; u < 3; ++u) {
        board_->ConfigureUnit(u, [&](SimSoglUnit& unit) {
            // A silentUnit of -1 matches no unit, so every unit speaks again when the fault is
            // cleared.
            unit.SetSilent(static_cast<int>(u) == faults.silentUnit);
            if (u == 0)
                unit.SetSensors(faults.supplyOutOfRange ? 100 : 128, 213);
        });
    }
}

void SimPult::Tap(unsigned unit, std::uint32_t word) {
    if (unit != 0)
        return;
    std::lock_guard lock(mutex_);
    // The top nibble selects the word kind, and only unit 0 carries console words.
    switch (word & 0xF000) {
    case 0x2000:
        // The DAC field arrives inverted: word 0x20FF gives dac_ 4095 - 255 = 3840.
        dac_ = 4095 - (word & 0x0FFF);
        break;
    case 0x3000: {
        const unsigned address = (word >> 8) & 0x0F;
        // Register addresses 5 to 15 are ignored.
        if (address < 5)
            reg_[address] = static_cast<std::uint8_t>(word & 0xFF);
        break;
    }
    default:
        break;
    }
}

void SimPult::Start(unsigned scale) {
    // scale_ is stored even while the thread runs, so a second call only changes the rate.
    scale_ = scale;
    if (scale == 0 || thread_.joinable())
        return;
    running_ = true;
    thread_ = std::thread([this] {
        auto next = std::chrono::steady_clock::now();
        while (running_.load()) {
            // The wake-ups sit on a fixed 1 ms grid, so time spent inside a batch does not push
            // later batches back.
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            const auto now = std::chrono::steady_clock::now();
            if (now - next > std::chrono::milliseconds(50))
                next = now; // after a stall the clock goes on, it does not catch up
            for (unsigned i = 0; i < scale_.load() && running_.load(); ++i) {
                const std::size_t boardLimit =
                    std::max<std::size_t>(kBoardBacklog, 2 * board_->RxTransferBytes());
                // Leaving the batch holds the model's clock until the readers drain; the next
                // wake-up tries again.
                if (board_->Backlog() > boardLimit || console_->Backlog() > kConsoleBacklog)
                    break;
                const std::uint64_t lead = lead_.load();
                // With lead 5 and ticked_ 100, steps stop once now_ reaches 105.
                if (lead != 0 && now_.load() >= ticked_.load() + lead)
                    break; // the job has not caught up with the clock

                Step();
            }
        }
    });
}

void SimPult::Stop() {
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

void SimPult::Advance(unsigned ms) {
    // Steps run on the caller's thread and ignore the backlog and lead limits.
    for (unsigned i = 0; i < ms; ++i)
        Step();
}

double SimPult::SourceVolts() const {
    std::lock_guard lock(mutex_);
    return volts_;
}

std::uint32_t SimPult::Dac() const {
    std::lock_guard lock(mutex_);
    return dac_;
}

std::uint8_t SimPult::Register(unsigned address) const {
    std::lock_guard lock(mutex_);
    return address < 5 ? reg_[address] : 0;
}

bool SimPult::KeyLocked(unsigned output, unsigned line) const {
    return !(reg_[line / 4] & (1u << ((line % 4) * 2 + output)));
}

bool SimPult::KeyOn(unsigned output, unsigned line) const {
    std::lock_guard lock(mutex_);
    return line < 18 && output < 2 && KeyLocked(output, line);
}

bool SimPult::Plus() const {
    std::lock_guard lock(mutex_);
    return reg_[4] & 0x10;
}

bool SimPult::AllKeysOff() const {
    std::lock_guard lock(mutex_);
    for (unsigned n = 0; n < 18; ++n)
        if (KeyLocked(0, n) || KeyLocked(1, n))
            return false;
    return true;
}

std::uint16_t SimPult::LineMeasurement(unsigned line, bool plus, double volts) {
    const double gain = 1.0 + 0.01 * (line % 6) - (plus ? 0.0 : 0.02);
    const double m = 1023.0 * (1.0 - std::exp(-std::fabs(volts) * gain / 80.0));
    return static_cast<std::uint16_t>(std::lround(m));
}

double SimPult::LineVolts(unsigned n, double source) const {
    // The checks run in order: an open circuit wins, then both keys pass the full source. A leak
    // passes half when the key on its pin is on. A joined line passes half when this line has
    // either key on and the other has both. A single key alone gives 0.
    if (static_cast<int>(n) == faults_.openCircuitLine)
        return 0;
    const bool k1 = KeyLocked(0, n), k2 = KeyLocked(1, n);
    if (k1 && k2)
        return source;
    if (static_cast<int>(n) == faults_.leakLine && KeyLocked(faults_.leakPin & 1, n))
        return source * 0.5;
    // Joined lines: the other line's full voltage reaches this one through either key.
    const int other = static_cast<int>(n) == faults_.joinedA   ? faults_.joinedB
                      : static_cast<int>(n) == faults_.joinedB ? faults_.joinedA
                                                               : -1;
    if (other >= 0 && (k1 || k2) && KeyLocked(0, other) && KeyLocked(1, other))
        return source * 0.5;
    return 0;
}

std::uint32_t SimPult::Random() {
    // A linear congruential step modulo 2^32 from a fixed seed, so every run sees the same noise;
    // only the upper 16 bits are returned.
    random_ = random_ * 1664525u + 1013904223u;
    return random_ >> 16;
}

SimPult::Snapshot SimPult::TakeStep() {
    std::lock_guard lock(mutex_);
    const double wanted =
        std::min(dac_ <= 150 ? 0.0 : (dac_ - 150.0) / 17.5 * kSourceGain, faults_.sourceLimitVolts);
    // Each 1 ms step closes 1 - e^(-1/3), about 28 %, of the remaining gap.
    volts_ += (wanted - volts_) * (1.0 - std::exp(-1.0 / kLagMs));
    Snapshot s;
    s.source = volts_;
    s.plus = reg_[4] & 0x10;
    s.weakRequest = faults_.weakRequestLine;
    for (unsigned n = 0; n < 18; ++n) {
        s.line[n] = LineVolts(n, volts_);
        s.both[n] = KeyLocked(0, n) && KeyLocked(1, n);
    }
    return s;
}

void SimPult::Step() {
    std::lock_guard step(stepLock_);
    const Snapshot s = TakeStep();
    // The new step's millisecond number, so the first step is 1.
    const std::uint64_t now = now_.fetch_add(1) + 1;

    // The console: four measurements a millisecond, the DAC and registers every 8 ms.
    std::vector<std::uint8_t> frames;
    const auto adc =
        static_cast<std::uint32_t>(std::clamp(std::lround(4.34 * s.source + 20.0), 0L, 4095L));
    for (int i = 0; i < 4; ++i)
        PutFrame(frames, 1, adc);
    if (now % 8 == 0) {
        // mutex_ is taken again because TakeStep's snapshot holds neither the DAC nor the
        // registers.
        std::lock_guard lock(mutex_);
        PutFrame(frames, 2, 4095 - std::min<std::uint32_t>(dac_, 4095));
        for (unsigned a = 0; a < 5; ++a)
            PutFrame(frames, 3, a << 8 | reg_[a]); // the address rides in the type byte
    }
    console_->QueueGroupBytes(0, frames);

    // The board under test: each line's level and measurements, then its ADC samples.
    bool request[18] = {};
    auto readings = [&](SimSoglUnit* units, std::vector<SimSoglReply>* out) {
        for (unsigned u = 0; u < 3; ++u) {
            for (unsigned l = 0; l < 6; ++l) {
                const unsigned n = u * 6 + l;
                request[n] = units[u].RequestOn(l);
                const std::uint8_t mode = units[u].DataMode(l);
                if (mode == 0)
                    continue;
                const double v = s.line[n];
                const double levelGain = 1.0 + 0.01 * (static_cast<int>(l) - 2);
                out[u].push_back({l, 24,
                                  static_cast<std::uint8_t>(std::clamp(
                                      std::lround(2.0 * std::fabs(v) * levelGain), 0L, 255L))});
                if (mode < 2)
                    continue;
                const std::uint16_t m = LineMeasurement(n, s.plus, v);
                for (unsigned r = 0; r < kReadingsPerMs; ++r) {
                    // Jitter of -1, 0 or +1 is added, except for a measurement of 0 or 1; the sum
                    // is capped at 1023.
                    int jitter = m > 1 ? static_cast<int>(Random() % 3) - 1 : 0;
                    const auto value = static_cast<std::uint16_t>(std::min(m + jitter, 1023));
                    out[u].push_back({l, 31, static_cast<std::uint8_t>(value >> 8)});
                    out[u].push_back({l, 30, static_cast<std::uint8_t>(value & 0xFF)});
                }
            }
            if (units[u].DataMode(0) >= 1 && u == 0) {
                out[u].push_back({6, 24, units[u].Sensor(0)});
                out[u].push_back({7, 24, units[u].Sensor(1)});
            }
        }
    };
    auto sample = [&](unsigned adcNo, unsigned ch, std::uint32_t index,
                      SimSoglUnit& unit) -> std::int16_t {
        const unsigned n = adcNo * 6 + ch;
        // A polarity check: a run of full-scale samples of the line's sign.
        if (unit.TakePolarityCheck(ch) && std::fabs(s.line[n]) > 1.0) {
            runLeft_[n] = 64;
            runValue_[n] = s.plus ? std::int16_t(0x7FFF) : std::int16_t(-0x8000);
        }
        if (runLeft_[n] > 0) {
            --runLeft_[n];
            return runValue_[n];
        }
        // The caller-ID request signal of another line reaches this one through the
        // console when both lines are switched to it.
        for (unsigned c = 0; c < 18; ++c) {
            // The first other line whose request is on wins, and only while both lines have both
            // keys on.
            if (c != n && request[c] && s.both[c] && s.both[n]) {
                const double peak =
                    static_cast<int>(c) == s.weakRequest ? kWeakRequestPeak : kRequestPeak;
                // A 16-sample period; at kRequestPeak the clamp clips the peaks to 32767 and
                // -32768.
                const long v = std::lround(peak * std::sin(6.283185307179586 * index / 16.0));
                return static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
            }
        }
        // Otherwise the sample is noise from -3 to +3.
        return static_cast<std::int16_t>(static_cast<int>(Random() % 7) - 3);
    };
    board_->ExternalTick(16, readings, sample);
}

} // namespace zelan::boardtest
