#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeAudio.h"
#include "PultRig.h"
#include "SimGroup.h"
#include "TestDir.h"
#include "device/BoardGlobals.h"
#include "run/AddonLines.h"
#include "run/BoardRun.h"
#include "settings/NetConfig.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimNetBoard.h"
#include "sim/SimSoglUnit.h"
#include "units/AddonParams.h"
#include "units/SoglUnits.h"

using namespace zelan::boardtest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t Word(std::uint32_t version, int ch0, int ch1 = 0, int ch2 = 0) {
    return version << 12 | std::uint32_t(ch0) | std::uint32_t(ch1) << 4 | std::uint32_t(ch2) << 8;
}

class BoardRunTest : public ::testing::Test, protected PultRig {
protected:
    // The run, the console's jobs and the transport stop before the simulated group goes.
    ~BoardRunTest() override {
        if (run && run->Active())
            run->StopNow();
        if (model)
            model->Stop();
        run.reset();
        tests.reset();
        udp.Close();
    }
    TBoardRun& MakeRun(int deviceType,
                       const std::function<void(TBoardRun::Env&)>& change = nullptr) {
        TBoardRun::Env e = BaseEnv();
        e.deviceType = [deviceType] { return deviceType; };
        e.channelsOn = [this] { return channels; };
        e.dumpOn = [this] { return dump; };
        if (change)
            change(e);
        run = std::make_unique<TBoardRun>(e);
        return *run;
    }
    // Ticks the loop until `done` holds or two seconds pass.
    template <typename Done> bool RunUntil(Done done) {
        for (int i = 0; i < 200; ++i) {
            if (done())
                return true;
            if (!run->Tick())
                return done();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    void NetSearch(SimNetBoard& sim, std::uint32_t timeoutMs = 300) {
        TDeviceSearch::NetOptions o;
        o.confPort = group.port;
        o.timeoutMs = timeoutMs;
        o.broadcast = sim.Address();
        o.logFolder = dir.path.string();
        search->SetNetOptions(o);
        search->SearchDevices(1);
        search->DeviceNumberChange(0);
    }

    SimGroup group;
    bool channels = false;
    bool dump = false;
};

// Channels 0 to 2 of a board sending counter samples, read back sample by sample: the
// sampling instant of every frame, and what does not continue the count.
struct CounterCheck {
    std::size_t frames = 0;
    std::size_t spoilt =
        0; // a tag that is not its channel's, or an instant not after the last good one
    std::size_t backwards = 0; // of those, well-tagged frames older than the last good one
    std::size_t gaps = 0;      // good frames after missing instants
    std::uint64_t missed = 0;  // instants missing in those gaps
    std::string Text() const {
        return std::to_string(frames) + " frames, " + std::to_string(gaps) + " gaps (" +
               std::to_string(missed) + " instants), " + std::to_string(spoilt) + " spoilt, " +
               std::to_string(backwards) + " backwards";
    }
};

CounterCheck CheckCounterChannels(const TestDir& dir) {
    std::vector<std::int16_t> ch[3];
    for (int c = 0; c < 3; ++c) {
        const std::string wav = dir.read("Chann_0" + std::to_string(c) + ".wav");
        if (wav.size() <= 58)
            return {};
        ch[c].resize((wav.size() - 58) / 2);
        std::memcpy(ch[c].data(), wav.data() + 58, ch[c].size() * 2);
    }
    CounterCheck r;
    r.frames = std::min({ch[0].size(), ch[1].size(), ch[2].size()});
    bool first = true;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < r.frames; ++i) {
        std::uint64_t instant = 0;
        bool tagged = true;
        for (unsigned c = 0; c < 3; ++c) {
            const auto v = static_cast<std::uint16_t>(ch[c][i]);
            tagged = tagged && (v & 7) == c && v < 0x4000;
            instant |= std::uint64_t(v >> 3) << (11 * c);
        }
        if (!tagged || (!first && instant <= last)) {
            ++r.spoilt;
            r.backwards += tagged ? 1 : 0;
            continue;
        }
        if (!first && instant != last + 1) {
            ++r.gaps;
            r.missed += instant - last - 1;
        }
        first = false;
        last = instant;
    }
    return r;
}

} // namespace

TEST_F(BoardRunTest, LocalRunStreamsRecordsAndStops) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    channels = true;
    dump = true;
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.Start());
    EXPECT_TRUE(r.Started.load());
    EXPECT_TRUE(sim->Streaming());
    // ADC 0 runs; at least one block of 1024 samples reaches the channel files.
    ASSERT_TRUE(RunUntil([&] { return r.Parser.Counters().AdcFrames[0].load() > 2100; }));
    EXPECT_EQ(r.Parser.Counters().SyncErrors.load(), 0u);
    EXPECT_GT(r.Parser.Counters().TotalBytes.load(), 0u);
    r.RequestStop();
    EXPECT_FALSE(r.Tick());
    EXPECT_FALSE(r.Active());
    EXPECT_FALSE(r.Started.load());
    EXPECT_FALSE(board.IsOpen());
    EXPECT_TRUE(Logged("Драйвер остановлен"));
    // Channel 0 has its samples; channels of absent positions are deleted.
    const auto chan0 = dir.path / "Chann_00.wav";
    ASSERT_TRUE(std::filesystem::exists(chan0));
    const auto size = std::filesystem::file_size(chan0);
    EXPECT_EQ((size - 58) % 2048, 0u);
    const std::string wav = dir.read("Chann_00.wav");
    std::uint32_t data = 0;
    std::memcpy(&data, wav.data() + 54, 4);
    EXPECT_EQ(data, size - 58);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "Chann_06.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "Chann_12.wav"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "Dump18.dat"));
    EXPECT_GE(std::filesystem::file_size(dir.path / "Dump18.dat"),
              r.Parser.Counters().TotalBytes.load());
}

// A dump or recording that cannot be made is said in the list; the run goes on.
TEST_F(BoardRunTest, DumpsThatCannotBeWrittenAreSaid) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    channels = true;
    dump = true;
    const std::string missing = (dir.path / "missing").string();
    TBoardRun& r = MakeRun(0, [&](TBoardRun::Env& e) { e.folder = missing; });
    ASSERT_TRUE(r.Start());
    EXPECT_TRUE(r.Started.load());
    for (const char* name : {"Dump18.dat", "Chann_00.wav", "Chann_17.wav"})
        EXPECT_TRUE(Logged(std::string("Ошибка: Невозможно записать файл ") + missing + "/" + name +
                           ": " + std::strerror(ENOENT)))
            << name;
    r.RequestStop();
    EXPECT_FALSE(r.Tick());
}

TEST_F(BoardRunTest, AFailingAdcLoadLeavesNothingOpen) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    SimLocalFaults f;
    f.stuckBits = 1u << 14; // the ADC load never ends
    sim->SetFaults(f);
    TBoardRun& r = MakeRun(0);
    EXPECT_FALSE(r.Start());
    EXPECT_FALSE(r.Active());
    EXPECT_FALSE(board.IsOpen());
    EXPECT_EQ(r.Adc.InitErrors[0].load(), 1u);
    EXPECT_TRUE(Logged("Старт АЦП_0 16 KHz - Ошибка"));
}

TEST_F(BoardRunTest, AdcTestEndsAfterItsCycles) {
    // The console chosen: no ADC is present, so the passes cost nothing.
    bus.Add(kVirk18LDevice, 1, Word(0x101, 0));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.StartAdcTest());
    unsigned ticks = 0;
    while (r.Tick())
        ++ticks;
    EXPECT_EQ(ticks, TBoardRun::kAdcTestCycles);
    EXPECT_EQ(r.Adc.InitAttempts.load(), TBoardRun::kAdcTestCycles);
    EXPECT_FALSE(r.Active());
    EXPECT_FALSE(pult.IsOpen());
}

TEST_F(BoardRunTest, NetworkRunAndTheOperatorsStop) {
    SimNetBoardConfig c;
    c.address = "127.0.19.2";
    c.packetsPerSecond = 400;
    SimNetBoard& sim = group.Add(c);
    NetSearch(sim);
    ASSERT_EQ(search->Table().size(), 1u);
    TBoardRun& r = MakeRun(1);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(r.Start()) << "pass " << pass;
        EXPECT_TRUE(sim.Streaming());
        EXPECT_EQ(sim.AdcWords().size(), 8u);
        EXPECT_EQ(sim.GroupMask() & 1u, 1u);
        ASSERT_TRUE(RunUntil([&] { return r.Parser.Counters().AdcFrames[0].load() > 500; }));
        EXPECT_EQ(r.Parser.Counters().SyncErrors.load(), 0u);
        r.RequestStop();
        EXPECT_FALSE(r.Tick());
        EXPECT_FALSE(sim.Streaming()) << "the stop button stops the board's stream";
        EXPECT_FALSE(udp.IsOpen());
    }
    EXPECT_FALSE(Logged("Устройство уже запущено"));
}

TEST_F(BoardRunTest, UnitOfANetworkBoardStartsThroughItsGroupAndAnswers) {
    SimNetBoardConfig c;
    c.address = "127.0.19.7";
    c.packetsPerSecond = 400;
    SimNetBoard& sim = group.Add(c);
    sim.ConfigureUnit([](SimSoglUnit& u) { u.SetSerial(42); });
    NetSearch(sim);
    TBoardRun& r = MakeRun(1);
    ASSERT_TRUE(r.Start());
    TSoglUnits units(r.Sogl, r.Protocol, r.ChangeLogOn);
    TSoglUnits::Hooks h;
    h.runActive = [&] { return r.Started.load(); };
    h.deviceKind = [&] { return search->Current().kind; };
    h.network = [] { return true; };
    h.lineCount = [&](unsigned u) { return search->Current().channels[u]; };
    h.enableNetGroup = [&](unsigned g, bool on) { return search->EnableNetGroup(g, on); };
    h.log = [this](const std::string& s) { Log(s); };
    units.SetHooks(h);
    ASSERT_TRUE(units.CanStart(0));
    EXPECT_FALSE(units.CanStart(1)) << "a network board has one unit";
    units.ClearUnit(0);
    ASSERT_TRUE(units.StartUnit(0));
    EXPECT_EQ(sim.GroupMask() & 2u, 2u);
    ASSERT_TRUE(RunUntil([&] {
        return r.Sogl.SoglSerial[0].load() == 42 && r.Sogl.SoglCurParams[0][5][kPauseBetween] == 2;
    }));
    EXPECT_DOUBLE_EQ(r.Sogl.SoglVersion[0].load(), 1.05);
    // The line reset of a network board: the line keys off and nothing more.
    std::vector<std::uint32_t> words;
    for (const SimNetCommand& x : sim.Commands())
        if (x.code == udp::kCmdSoglWord)
            words.push_back(x.p2);
    // A command the transport sent again under load stands twice in a row.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    ASSERT_EQ(words.size(), 2u + 6 * 9 + 6);
    EXPECT_EQ(words.back(), SoglCommandWord(5, 26, 0));
    units.StopUnit(0);
    EXPECT_EQ(sim.GroupMask() & 2u, 0u);
    r.StopNow();
}

TEST_F(BoardRunTest, LostCommandsStayAtZeroThroughANormalLocalRun) {
    // Three units of a local board of the first kind: their start (reads, line reset with
    // the caller-ID request off), the polarity checks and the stop; every unit answers.
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6, 6, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun* run = nullptr;
    TSoglUnits* units = nullptr;
    TBoardRun& r = MakeRun(0, [&](TBoardRun::Env& e) {
        e.startUnits = [&] {
            for (unsigned u = 0; u < 3; ++u) {
                units->ClearUnit(u);
                units->StartUnit(u);
            }
        };
        e.stopUnits = [&] {
            for (unsigned u = 0; u < 3; ++u)
                units->StopUnit(u);
        };
    });
    run = &r;
    TSoglUnits soglUnits(r.Sogl, r.Protocol, r.ChangeLogOn);
    TSoglUnits::Hooks h;
    h.runActive = [&] { return run->Started.load(); };
    h.deviceKind = [&] { return search->Current().kind; };
    h.network = [] { return false; };
    h.lineCount = [&](unsigned u) { return search->Current().channels[u]; };
    h.enableLocalGroup = [&](unsigned g, bool on) { return board.EnableGroup(g, on); };
    units = &soglUnits;
    units->SetHooks(h);
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(units->Started(2));
    // The polarity timer's checks, and the results the receive thread sends on them.
    for (int i = 0; i < 18; ++i)
        r.CheckPolarTick(true);
    for (unsigned n = 0; n < 18; ++n)
        ASSERT_TRUE(r.Protocol.SendSoglCommand(n / 6, n % 6, n % 2, kSoglPolarity));
    std::int32_t lowest = 0;
    auto settled = [&] {
        lowest = std::min(lowest, r.Sogl.LostCmd.load());
        return r.Sogl.RetCmdRx.load() >= 3 * (2 + 6 * 9) &&
               r.Sogl.SoglPolarityReply[2][5].load() == 1;
    };
    EXPECT_TRUE(RunUntil(settled));
    EXPECT_GE(lowest, 0);
    EXPECT_EQ(r.Sogl.LostCmd.load(), 0);
    EXPECT_EQ(r.Sogl.RetCmdTx.load(), 3u * (2 + 6 * 9));
    r.StopNow();
    EXPECT_GE(r.Sogl.LostCmd.load(), 0);
}

TEST_F(BoardRunTest, NetworkDeviceStopButtonStopsWithoutTheCommand) {
    SimNetBoardConfig c;
    c.address = "127.0.19.3";
    c.packetsPerSecond = 200;
    SimNetBoard& sim = group.Add(c);
    NetSearch(sim);
    TBoardRun& r = MakeRun(1);
    ASSERT_TRUE(r.Start());
    sim.SendUnsolicited(udp::kStopPressed, sim.Address(), udp::ParseAddr("127.0.0.1"),
                        sim.LastRequestPort());
    ASSERT_TRUE(RunUntil([&] { return !r.Active(); }));
    EXPECT_TRUE(Logged("Нажата кнопка \"Стоп\" на устройстве"));
    const auto cmds = sim.Commands();
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                             [](const SimNetCommand& x) { return x.code == udp::kCmdStopStream; }));
    // A unit reply the receiver still hands on once the board has stopped goes nowhere:
    // sent there and then, it would wait for the board on the receive thread and open
    // the closed transport again.
    EXPECT_TRUE(r.Protocol.SendFromReceiver(0, 0, 1, kSoglPolarity));
    EXPECT_FALSE(udp.IsOpen());
    EXPECT_EQ(sim.Commands().size(), cmds.size());
}

TEST_F(BoardRunTest, PolarityTimerChecksStartedUnitsLineByLine) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 2));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.Start());
    r.Sogl.SoglStarted[0] = true;
    sim->ClearCommands();
    for (int i = 0; i < 18; ++i)
        r.CheckPolarTick(true);
    std::vector<std::uint32_t> words;
    for (const auto& [cmd, data] : sim->Commands())
        if (cmd == 0x47470018u)
            words.push_back(data);
    // Lines 1 and 0 of unit 0 (two channels), each with code 26 value 2.
    const std::vector<std::uint32_t> want = {SoglCommandWord(1, 26, 2), SoglCommandWord(0, 26, 2)};
    EXPECT_EQ(words, want);
    EXPECT_TRUE(r.Parser.Polarity(0, 0).Active.load() || r.Parser.Polarity(0, 0).Finished.load());
    r.StopNow();
}

TEST_F(BoardRunTest, AdcRateChosenDrivesTheBoardsFrameRate) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun& r = MakeRun(0);
    r.Adc.values.rate[0] = 2; // 32 kHz
    r.Adc.values.rate[1] = 0; // 8 kHz
    ASSERT_TRUE(r.Start());
    const auto words = sim->AdcWords(0);
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(words[0], 0x810Eu);
    EXPECT_EQ(sim->AdcWords(1)[0], 0x810Cu);
    // Each load enables its ADC's group after pauses of its own, so ADC 0 starts well
    // before ADC 1: the rates are compared over a stretch where both are running.
    auto& frames = r.Parser.Counters().AdcFrames;
    ASSERT_TRUE(RunUntil([&] { return frames[1].load() > 200; }));
    const std::uint32_t from0 = frames[0].load(), from1 = frames[1].load();
    ASSERT_TRUE(RunUntil([&] { return frames[1].load() > from1 + 2000; }));
    const std::uint32_t to0 = frames[0].load(), to1 = frames[1].load();
    const double ratio = double(to0 - from0) / double(to1 - from1);
    EXPECT_GT(ratio, 3.0);
    EXPECT_LT(ratio, 5.0);
    r.StopNow();
}

TEST_F(BoardRunTest, RepliesTravelTheStreamIntoTheTables) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6));
    sim->ConfigureUnit(0, [](SimSoglUnit& u) {
        u.SetVersion(123);
        u.SetSerial(7);
    });
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.Start());
    board.EnableGroup(1, true); // unit 0's replies
    r.Sogl.SoglDataMode = 2;
    ASSERT_TRUE(r.Protocol.SendSoglCommand(0, 0, 0, kSoglAskVersion));
    ASSERT_TRUE(r.Protocol.SendSoglCommand(0, 0, 0, kSoglAskNumber));
    ASSERT_TRUE(r.Protocol.SendSoglCommand(0, 2, 2, kSoglDataModeCode));
    sim->InjectReplies(0, SimSoglUnit::DialledDigits(3, {1, 2, 12}));
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard lock(SoglDialDigitsLock);
        return r.Sogl.SoglMeasurement[0][2].load() != 0 && SoglDialDigits[0][3].size() == 3;
    }));
    EXPECT_DOUBLE_EQ(r.Sogl.SoglVersion[0].load(), 1.23);
    EXPECT_EQ(r.Sogl.SoglSerial[0].load(), 7u);
    EXPECT_EQ(r.Sogl.SoglLevel[0][2].load(), 42u);
    EXPECT_EQ(r.Sogl.SoglMeasurement[0][2].load(), 0x0312u);
    EXPECT_EQ(r.Sogl.RetCmdTx.load(), 2u);
    EXPECT_EQ(r.Sogl.RetCmdRx.load(), 2u);
    EXPECT_EQ(r.Sogl.LostCmd.load(), 0);
    {
        std::lock_guard lock(SoglDialDigitsLock);
        EXPECT_EQ(SoglDialDigits[0][3], "12?");
    }
    r.StopNow();
}

TEST_F(BoardRunTest, TransmitsAFileToTheChosenLines) {
    auto sim = bus.Add(kZelanPciDevice, 0, Word(0x210, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    std::string samples;
    for (int i = 0; i < 3000; ++i) {
        samples += static_cast<char>(0x34);
        samples += static_cast<char>(0x12 + i % 2);
    }
    dir.write("tx.dat", samples);
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(r.StartTransmit(dir.file("tx.dat"), 0x5, false));
    EXPECT_EQ(sim->TxLineMask(), 0x5u);
    ASSERT_TRUE(RunUntil([&] { return r.TransmitEnded(); }));
    const auto capture = sim->TxCapture();
    ASSERT_EQ(capture.size(), 3000u * 64);
    EXPECT_EQ(capture[0], 0x34);
    EXPECT_EQ(capture[1], 0x12);
    EXPECT_EQ(capture[4], 0x34) << "slot 2";
    EXPECT_EQ(capture[2], 0) << "slot 1 is not chosen";
    EXPECT_EQ(capture[64 + 1], 0x13);
    EXPECT_GT(r.Tx.FifoUnderflows.load(), 0u) << "the run sums the board's underflows";
    EXPECT_EQ(r.Tx.BytesWritten.load(), 3000u * 64);
    EXPECT_EQ(r.TransmitProgress(), 100);
    r.StopNow();
    EXPECT_EQ(sim->TxLineMask(), 0u);
}

TEST_F(BoardRunTest, TransmitMaskChangesWhileTheFileRuns) {
    auto sim = bus.Add(kZelanPciDevice, 0, Word(0x210, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    dir.write("tx.dat", std::string(4000, '\x11'));
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(r.StartTransmit(dir.file("tx.dat"), 0x1, true));
    r.SetTransmitMask(0x6);
    EXPECT_EQ(sim->TxLineMask(), 0x6u);
    const std::size_t before = sim->TxCapture().size();
    ASSERT_TRUE(RunUntil([&] { return sim->TxCapture().size() > before + 64 * 2000; }));
    const auto capture = sim->TxCapture();
    const std::size_t last = (capture.size() / 64 - 1) * 64;
    EXPECT_EQ(capture[last + 0], 0) << "slot 0 left the mask";
    EXPECT_EQ(capture[last + 2], 0x11) << "slot 1";
    EXPECT_EQ(capture[last + 4], 0x11) << "slot 2";
    r.StopNow();
}

TEST_F(BoardRunTest, ListenedChannelGoesToTheSoundCardAndTheStopClosesIt) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6, 6, 6));
    sim->SetFramesPerMs(0); // the test writes the stream itself
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    auto clock = std::make_shared<zelan::audio::FakeClock>();
    auto card = std::make_shared<zelan::audio::FakeAudioBackend>(clock);
    CWaveOut listening(card);
    TBoardRun& r = MakeRun(0, [&](TBoardRun::Env& e) {
        e.listening = &listening;
        e.listeningOn = [] { return true; };
        e.listenedLine = [] { return 8; }; // ADC 1, channel 2
    });
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(listening.IsOpen()) << "the run's start applies the listening box";
    EXPECT_EQ(r.Listening.OpenRate(), 16000) << "ADC 1's rate";
    // Two blocks of 1024 frames of every ADC; each sample tells its ADC, channel and frame.
    auto sample = [](unsigned adc, unsigned ch, unsigned n) {
        return static_cast<std::int16_t>((adc + 1) * 8000 + ch * 1000 + n % 997);
    };
    std::vector<std::uint8_t> stream;
    for (unsigned n = 0; n < 2 * kChannelBlock; ++n) {
        for (unsigned adc = 0; adc < 3; ++adc) {
            stream.push_back(static_cast<std::uint8_t>(adc));
            stream.push_back('G');
            for (unsigned ch = 0; ch < 6; ++ch) {
                const auto v = static_cast<std::uint16_t>(sample(adc, ch, n));
                stream.push_back(static_cast<std::uint8_t>(v & 0xFF));
                stream.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
    }
    sim->QueueStreamBytes(stream);
    // The half second of silence, then the listened channel's 4096 bytes.
    const std::size_t silence = 16000;
    const std::size_t want = silence + 4 * kChannelBlock;
    auto out = card->lastOutput();
    std::vector<std::uint8_t> heard;
    for (int i = 0; i < 300 && heard.size() < want; ++i) {
        ASSERT_TRUE(r.Tick());
        clock->advance(20ms);
        card->waitUntil([&] { return out->played.size() + out->queued.size() >= want; }, 10ms);
        const auto rec = card->snapshot(*out);
        heard = rec.played;
        heard.insert(heard.end(), rec.queued.begin(), rec.queued.end());
    }
    ASSERT_EQ(heard.size(), want) << "nothing from the other ADCs or channels";
    EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + silence, [](auto b) { return b == 0; }));
    for (unsigned n = 0; n < 2 * kChannelBlock; ++n) {
        const std::size_t at = silence + 2 * n;
        const auto got = static_cast<std::int16_t>(heard[at] | heard[at + 1] << 8);
        ASSERT_EQ(got, sample(1, 2, n)) << "frame " << n;
    }
    r.RequestStop();
    EXPECT_FALSE(r.Tick());
    EXPECT_FALSE(listening.IsOpen()) << "the run's stop closes the listening output";
    EXPECT_FALSE(card->snapshot(*out).open);
}

TEST_F(BoardRunTest, AddonLinesDialFreeAndSendTheWaveformHeadless) {
    auto sim = bus.Add(kZelanPciDevice, 0, Word(0x210, 3));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun& r = MakeRun(0);
    TAddonLines lines(r);
    std::vector<std::function<void()>> timers;
    int ended = 0;
    TAddonLines::Hooks h;
    h.log = [this](const std::string& s) { Log(s); };
    h.schedule = [&](unsigned, std::function<void()> next) { timers.push_back(std::move(next)); };
    h.dialEnded = [&] { ++ended; };
    lines.SetHooks(h);
    bool chosen[18] = {};
    EXPECT_FALSE(lines.StartDialling(chosen, "0,")) << "no run";
    ASSERT_TRUE(r.Start());
    board.EnableGroup(1, true); // unit 0's replies
    // The waveform goes to a board of the second kind at the run's start.
    sim->ClearCommands();
    lines.RunStarted(kAonRect, 100);
    std::vector<std::uint32_t> points;
    for (const auto& [cmd, data] : sim->Commands())
        if (cmd == (kMailboxMark | kCmdAonReqPoint))
            points.push_back(data);
    const auto want = AonReqPoints(kAonRect, 100);
    EXPECT_EQ(points, std::vector<std::uint32_t>(want.begin(), want.end()));

    chosen[4] = true; // unit 0 has three lines: line 4 is not there
    EXPECT_FALSE(lines.StartDialling(chosen, "0,"));
    EXPECT_EQ(LastLine(), "Ошибка: Не задана ни одна линия");
    chosen[1] = true;
    sim->ClearCommands();
    ASSERT_TRUE(lines.StartDialling(chosen, "0,"));
    EXPECT_TRUE(lines.Dialling());
    EXPECT_TRUE(lines.DialLine(1));
    EXPECT_FALSE(lines.DialLine(4));
    ASSERT_EQ(timers.size(), 1u) << "the second before the first digit";
    auto unitWords = [&] {
        std::vector<std::uint32_t> words;
        for (const auto& [cmd, data] : sim->Commands())
            if (cmd == 0x47470018u)
                words.push_back(data);
        return words;
    };
    EXPECT_EQ(unitWords(), std::vector<std::uint32_t>{SoglCommandWord(1, 26, 1)});
    // The units confirm each digit; the polls end the dialling.
    for (std::size_t i = 0; i < timers.size() && i < 200; ++i) {
        std::this_thread::sleep_for(5ms);
        r.Tick();
        timers[i]();
    }
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(lines.Dialling());
    EXPECT_EQ(unitWords(),
              (std::vector<std::uint32_t>{SoglCommandWord(1, 26, 1), SoglCommandWord(1, 27, 10),
                                          SoglCommandWord(1, 27, 11)}));
    EXPECT_TRUE(Logged("Набор номера окончен"));
    sim->ClearCommands();
    lines.FreeLines();
    EXPECT_EQ(unitWords(),
              (std::vector<std::uint32_t>{SoglCommandWord(0, 26, 0), SoglCommandWord(1, 26, 0),
                                          SoglCommandWord(2, 26, 0)}));
    // A transmit file that is not there.
    const bool dial[18] = {true};
    EXPECT_EQ(lines.TransmitOn(dir.file("none.dat"), dial, false), TAddonLines::Tx::Failed);
    EXPECT_EQ(LastLine(), "Ошибка: Невозможно открыть файл для передачи");
    EXPECT_FALSE(lines.TransmitOff());
    r.StopNow();
}

TEST(WaveFileTest, HeaderCompletedFromTheFileSize) {
    TestDir dir;
    std::FILE* f = std::fopen(dir.file("Chann_00.wav").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    const std::string h = WaveHeader58(1, 16000, 16, 0);
    ASSERT_EQ(h.size(), 58u);
    std::fwrite(h.data(), 1, h.size(), f);
    const std::string samples(2048, '\x11');
    std::fwrite(samples.data(), 1, samples.size(), f);
    ASSERT_TRUE(CompleteWaveHeader(f, 1, 16000, 16));
    std::fclose(f);
    const std::string w = dir.read("Chann_00.wav");
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, w.data() + at, 4);
        return v;
    };
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 58u + 2048 - 8);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u32(28), 32000u) << "bytes per second";
    EXPECT_EQ(w.substr(38, 4), "fact");
    EXPECT_EQ(u32(46), 1024u) << "sample count";
    EXPECT_EQ(w.substr(50, 4), "data");
    EXPECT_EQ(u32(54), 2048u);
}

TEST(WaveFileTest, RecordAndChannelHeadersCountFrames) {
    // The ADC record: two 8-bit channels at 1000 per second; a channel file: one 16-bit
    // channel. Both count frames of two bytes in "fact".
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t bits;
        std::uint32_t bytesPerSecond, frames;
    };
    const Case cases[] = {{2, 1000, 8, 2000, 256}, {1, 64000, 16, 128000, 256}};
    for (const Case& c : cases) {
        const std::string h = WaveHeader58(c.channels, c.rate, c.bits, 512);
        ASSERT_EQ(h.size(), 58u);
        auto u32 = [&](std::size_t at) {
            std::uint32_t v;
            std::memcpy(&v, h.data() + at, 4);
            return v;
        };
        EXPECT_EQ(u32(4), 50u + 512) << c.channels;
        EXPECT_EQ(h[22], static_cast<char>(c.channels));
        EXPECT_EQ(u32(24), c.rate);
        EXPECT_EQ(u32(28), c.bytesPerSecond);
        EXPECT_EQ(h[32], 2) << "block align";
        EXPECT_EQ(h[34], static_cast<char>(c.bits));
        EXPECT_EQ(u32(46), c.frames) << c.channels;
        EXPECT_EQ(u32(54), 512u);
    }
}

TEST_F(BoardRunTest, LocalBoardStatusAndOverflowReachTheCounters) {
    auto sim = bus.Add(kVirk18LDevice, 0, Word(0x200, 6));
    search->SearchDevices(0);
    search->DeviceNumberChange(0);
    TBoardRun& r = MakeRun(0);
    ASSERT_TRUE(r.Start());
    sim->SetSensors(true, true);
    SimLocalFaults f;
    f.overflow = true;
    f.lostInterrupts = 3;
    f.transferErrors = 2;
    sim->SetFaults(f);
    ASSERT_TRUE(RunUntil([&] { return r.Parser.Counters().Overflows.load() > 0; }));
    TRxCounters& c = r.Parser.Counters();
    EXPECT_TRUE(c.WatchdogAlarm.load());
    EXPECT_TRUE(c.PhotoOpen.load());
    EXPECT_GE(c.LostInterrupts.load(), 3u);
    EXPECT_GE(c.TransferErrors.load(), 2u);
    bool reset = false;
    for (const auto& [cmd, data] : sim->Commands())
        reset = reset || cmd == 0x4747000Bu;
    EXPECT_TRUE(reset) << "the receive thread resets the board after an overflow";
    r.StopNow();
}

TEST_F(BoardRunTest, SilentNetworkStreamReportsADataTimeout) {
    SimNetBoardConfig c;
    c.address = "127.0.19.4";
    c.packetsPerSecond = 0; // streams nothing
    SimNetBoard& sim = group.Add(c);
    NetSearch(sim);
    TBoardRun& r = MakeRun(1);
    ASSERT_TRUE(r.Start());
    for (int i = 1; i <= 4; ++i)
        r.SpeedTick(1000u * i);
    EXPECT_FALSE(Logged("Таймаут в данных"));
    r.SpeedTick(5000);
    EXPECT_TRUE(Logged("Таймаут в данных"));
    r.StopNow();
}

TEST_F(BoardRunTest, ConfigurationWithoutPasswordChangeKeepsTheStartPassword) {
    SimNetBoardConfig c;
    c.address = "127.0.19.5";
    c.protection = 2;
    c.configPassword = "conf";
    c.startPassword = "go";
    c.packetsPerSecond = 100;
    SimNetBoard& sim = group.Add(c);
    NetSearch(sim);
    TDeviceSearch::ConfigUi ui;
    ui.askPassword = [](std::string& p) {
        p = "conf";
        return true;
    };
    ui.editConfig = [](const std::uint8_t* record, std::uint8_t* block) {
        TConfigBlock ref;
        std::memcpy(ref.data(), record + udp::rec::kConfig, ref.size());
        TConfigFields f = ReadConfigFields(ref, record[udp::rec::kType]);
        f.description = "Renamed";
        const TConfigBlock b = BuildConfigBlock(ref, f, "conf", {});
        std::memcpy(block, b.data(), b.size());
        return true;
    };
    ui.pause = [](unsigned) {};
    search->ConfigureNetDevice(ui);
    EXPECT_EQ(udp::ReadText(sim.ConfigBlock().data() + udp::cfg::kDescription, 32), "Renamed");
    EXPECT_EQ(sim.ConfigBlock()[udp::cfg::kProtection], 2);
    search->DeviceNumberChange(0);
    // The start password still opens the stream.
    MakeRun(1, [](TBoardRun::Env& e) {
        e.askStartPassword = [](std::string& p) {
            p = "go";
            return true;
        };
    });
    ASSERT_TRUE(run->Start());
    EXPECT_TRUE(sim.Streaming());
    EXPECT_FALSE(Logged("Неверный пароль для Renamed (127.0.19.5)"));
    run->StopNow();
}

// A network that loses stream and configuration datagrams, or a board whose replies do
// not come back while the units dial: the stream goes on, what is lost is counted, and
// the channel files keep the board's order sample by sample. A frame cut by a lost
// packet may be spoilt (it is completed with the lost packet's zero bytes); nothing else.
TEST_F(BoardRunTest, ChannelFilesKeepTheirOrderOverABadNetworkWhileDialling) {
    struct Case {
        const char* name;
        unsigned loss; // percent, stream and configuration datagrams alike
        bool blocked;  // no reply to any request
    };
    const Case cases[] = {
        {"1 %", 1, false}, {"10 %", 10, false}, {"30 %", 30, false}, {"blocked replies", 0, true}};
    std::string table = "\nloss | resends 1st/2nd/3rd | lost | overwritten | sync errors | files\n";
    int address = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimNetBoardConfig config;
        config.address = "127.0.19." + std::to_string(address++);
        config.packetsPerSecond = 500;
        config.counterSamples = true;
        SimNetBoard& sim = group.Add(config);
        // A reply may be a second late: a receive thread that waited for one would have
        // its ring of half a second overwritten.
        NetSearch(sim, 1200);
        channels = true;
        TBoardRun& r = MakeRun(1);
        ASSERT_TRUE(r.Start());
        ASSERT_TRUE(r.EnableNetGroup(1, true)); // the unit's replies
        r.Sogl.SoglStarted[0] = true;
        SimNetFaults faults;
        faults.packetLossPercent = c.loss;
        faults.replyLossPercent = c.loss;
        faults.blockReplies = c.blocked;
        sim.SetFaults(faults);
        // Lines 0 and 1 dial; every digit the unit confirms in the stream brings the next
        // one, sent while the previous ones may still wait for their replies.
        const bool lines[18] = {true, true};
        r.Protocol.StartDialling("123,0", lines);
        r.Protocol.DialFirstDigit(0, 0);
        r.Protocol.DialFirstDigit(0, 1);
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_TRUE(r.Tick());
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_GT(sim.Commands().size(), 10u) << "the digits went out";
        sim.SetFaults({});
        std::uint32_t st[TStreamReceiver::kStatCount] = {};
        ASSERT_EQ(udp.GetStreamStatistics(r.StreamIndex(), st), 0);
        const std::uint32_t overwritten = udp.StreamOverruns(r.StreamIndex());
        const std::uint32_t syncErrors = r.Parser.Counters().SyncErrors.load();
        r.RequestStop();
        EXPECT_FALSE(r.Tick());
        const CounterCheck check = CheckCounterChannels(dir);
        table += std::string(c.name) + " | " + std::to_string(st[TStreamReceiver::kFirstResends]) +
                 "/" + std::to_string(st[TStreamReceiver::kSecondResends]) + "/" +
                 std::to_string(st[TStreamReceiver::kThirdResends]) + " | " +
                 std::to_string(st[TStreamReceiver::kGivenUp]) + " | " +
                 std::to_string(overwritten) + " | " + std::to_string(syncErrors) + " | " +
                 check.Text() + "\n";
        EXPECT_GT(check.frames, 1000u * 3 / 2) << "three seconds of a 6-channel board";
        // Overwritten packets are lost ones too. Under heavy loss the ring can go round
        // while the reader waits for a packet still being asked for again; with no loss
        // only a reader held up by a reply could fall behind.
        EXPECT_LE(overwritten, st[TStreamReceiver::kGivenUp]);
        // Never older data after newer. A lost packet spoils the frame it cuts; a slot
        // overwritten while the reader was starved of the processor comes as a lost
        // packet's zero bytes, up to a packet's worth of frames (1280 bytes of 12-byte
        // frames).
        EXPECT_EQ(check.backwards, 0u) << check.Text();
        EXPECT_LE(check.spoilt, st[TStreamReceiver::kGivenUp] + overwritten * (1280 / 12 + 1))
            << check.Text();
        if (c.loss == 0) {
            EXPECT_EQ(overwritten, 0u) << "the receive thread never waited for a reply";
            EXPECT_EQ(check.gaps + check.spoilt, 0u) << check.Text();
        }
        run.reset();
        udp.Close();
    }
    std::cout << table;
}

// Стоп and closing the window (inside a request sequence closing only asks for the stop,
// as the main window does; the exit button is disabled during a run) while lines dial
// over a network that fails and the console beside the board is live: the window takes
// its messages all along, the run has ended within 1.5 s of the press, no thread of it
// is left, the console is at 0 V with every key off, and the board's stop command still
// goes out with its tries, the transport closing once it is done. A search right after
// Стоп waits for that stop command and for the boards with the window taking its
// messages too.
TEST_F(BoardRunTest, StopAndClosingAreTakenPromptlyWhateverTheNetworkDoes) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        SimNetFaults faults;
        bool gone;        // the board is switched off
        int stopCommands; // stop commands the board sees (-1: at least one)
    };
    SimNetFaults blocked, lossy, slow;
    blocked.blockReplies = true;
    lossy.packetLossPercent = lossy.replyLossPercent = 30;
    slow.replyDelayMs = 600;
    const Case cases[] = {{"blocked replies", blocked, false, 3},
                          {"board gone", {}, true, 0},
                          {"30 % loss", lossy, false, -1},
                          {"600 ms delays", slow, false, 1}};
    const char* const actions[] = {"Стоп", "closing"};
    auto longestGap = [](const std::vector<Clock::time_point>& times) {
        long longest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            longest = std::max<long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  times[i] - times[i - 1])
                                                  .count());
        return longest;
    };
    std::string table = "\nfault | action | taken in (ms) | longest without messages (ms) | "
                        "search after it (ms) | longest without messages in it (ms)\n";
    // The console beside the network board, on the local bus.
    AddConsole(1);
    int address = 60;
    for (const Case& c : cases) {
        for (const char* action : actions) {
            const bool closing = std::string(action) == "closing";
            SCOPED_TRACE(std::string(c.name) + ", " + action);
            SimNetBoardConfig config;
            config.address = "127.0.19." + std::to_string(address++);
            config.packetsPerSecond = 500;
            SimNetBoard& sim = group.Add(config);
            NetSearch(sim, 3000); // the program's time-out
            ASSERT_TRUE(search->ConsoleFound());
            const auto logFrom = [&] {
                std::lock_guard lock(logMutex);
                return static_cast<std::ptrdiff_t>(log.size());
            }();
            std::vector<Clock::time_point> messages; // each time the window took them
            const Clock::time_point pressAt = Clock::now() + 1200ms;
            Clock::time_point pressed{};
            bool closePending = false;
            std::function<void()> press = [] {};
            MakeRun(1, [&](TBoardRun::Env& e) {
                e.betweenRequests = [&] {
                    messages.push_back(Clock::now());
                    press();
                };
                WireConsole(e);
            });
            MakeConsoleJobs(200);
            TBoardRun& r = *run;
            ASSERT_TRUE(r.Start());
            ASSERT_TRUE(r.ConsoleOpen.load());
            ASSERT_TRUE(r.EnableNetGroup(1, true));
            r.Sogl.SoglStarted[0] = true;
            // 90 V and every key on by hand.
            console->SetVolts(90);
            console->AllKeys(true);
            const Clock::time_point faultFrom = Clock::now();
            if (c.gone)
                sim.Stop();
            else
                sim.SetFaults(c.faults);
            messages.push_back(faultFrom);
            press = [&] {
                if (pressed != Clock::time_point{} || Clock::now() < pressAt)
                    return;
                pressed = Clock::now();
                if (!closing) {
                    r.RequestStop();
                } else if (r.InSequence()) {
                    closePending = true;
                    r.RequestStop();
                } else {
                    r.StopNow();
                }
            };
            // Lines 0 and 1 dial; the first digits go from the window thread, the rest
            // from the unit command thread as the unit confirms them.
            const bool lines[18] = {true, true};
            r.Protocol.StartDialling("123,0", lines);
            r.Protocol.DialFirstDigit(0, 0);
            r.Protocol.DialFirstDigit(0, 1);
            while (Clock::now() < pressAt + 10s) {
                messages.push_back(Clock::now());
                press();
                if (closePending && !r.InSequence())
                    r.StopNow();
                tests->Tick();
                model->JobTicked();
                if (!r.Active() || !r.Tick())
                    break;
                std::this_thread::sleep_for(10ms);
            }
            const Clock::time_point ended = Clock::now();
            ASSERT_NE(pressed, Clock::time_point{});
            EXPECT_FALSE(r.Active());
            const auto taken =
                std::chrono::duration_cast<std::chrono::milliseconds>(ended - pressed);
            EXPECT_LE(taken.count(), 1500);
            const long longest = longestGap(messages);
            EXPECT_LE(longest, 600) << "the window went without its messages";
            EXPECT_EQ(r.UnitCommandsPending(), 0u);
            EXPECT_FALSE(udp.IsStreaming(r.StreamIndex()));
            EXPECT_TRUE(ToldSafe()) << "the last DAC and register values sent";
            EXPECT_TRUE(ShownSafe()) << "the console window's state";
            EXPECT_TRUE(ConsoleSafe()) << "the console itself";
            table += std::string(c.name) + " | " + action + " | " + std::to_string(taken.count()) +
                     " | " + std::to_string(longest);
            if (!closing) {
                // The operator searches at once: the stop command may still be trying.
                std::vector<Clock::time_point> searchMessages{Clock::now()};
                TDeviceSearch::NetOptions o = search->Options();
                o.whileWaiting = [&] { searchMessages.push_back(Clock::now()); };
                search->SetNetOptions(o);
                search->SearchDevices(1);
                searchMessages.push_back(Clock::now());
                const long searchLongest = longestGap(searchMessages);
                EXPECT_LE(searchLongest, 600) << "the window went without its messages";
                table += " | " +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            searchMessages.back() - searchMessages.front())
                                            .count()) +
                         " | " + std::to_string(searchLongest);
            }
            table += "\n";
            // The stop command's tries go on after the run; then the transport closes.
            for (int i = 0; i < 500 && udp.StopPending(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(udp.StopPending());
            EXPECT_FALSE(udp.IsOpen());
            int stops = 0;
            for (const SimNetCommand& command : sim.Commands())
                stops += command.code == udp::kCmdStopStream ? 1 : 0;
            if (c.stopCommands >= 0) {
                EXPECT_EQ(stops, c.stopCommands);
            } else {
                // Each try may be lost on its way too (all three about once in 37 runs):
                // then the unanswered stop command is said, once its tries are over.
                auto unanswered = [&] {
                    std::lock_guard lock(logMutex);
                    return std::find(log.begin() + logFrom, log.end(),
                                     "Нет ответа от  устройства") != log.end();
                };
                for (int i = 0; i < 500 && stops == 0 && !unanswered(); ++i)
                    std::this_thread::sleep_for(10ms);
                EXPECT_TRUE(stops >= 1 || unanswered());
            }
            run.reset();
            tests.reset();
            udp.Close();
        }
    }
    std::cout << table;
}

// The speed figures are bytes a second over the time the bytes took to arrive: a speed
// tick that comes late after a freeze of the window shows the link's rate, not the bytes
// of several ticks as one.
TEST_F(BoardRunTest, NetworkSpeedIsTheLinkRateAfterAFreeze) {
    using Clock = std::chrono::steady_clock;
    SimNetBoardConfig c;
    c.address = "127.0.19.7";
    c.packetsPerSecond = 200;
    SimNetBoard& sim = group.Add(c);
    NetSearch(sim);
    TBoardRun& r = MakeRun(1);
    ASSERT_TRUE(r.Start());
    auto ms = [begun = Clock::now()] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count() +
            1);
    };
    const std::uint32_t sentBefore = sim.PacketsSent();
    const std::uint64_t from = ms();
    r.SpeedTick(from);
    // Ticks a second apart, then one after a freeze of three seconds.
    for (const auto gap : {1000ms, 1000ms, 3000ms}) {
        std::this_thread::sleep_for(gap);
        r.SpeedTick(ms());
    }
    const double seconds = double(ms() - from) / 1000;
    const double rate = double(sim.PacketsSent() - sentBefore) * udp::kPacketSize / seconds;
    EXPECT_NEAR(r.NetSpeed.load(), rate, rate * 0.25);
    EXPECT_NEAR(r.NetAverageSpeed.load(), rate, rate * 0.25);
    r.StopNow();
}

// The figures the statistics window shows after a run are the run's final ones: every
// packet that the board never sent again is counted lost, also those still being asked
// for when the run stopped, and they stay there after the stop.
TEST_F(BoardRunTest, LostPacketsAtTheEndOfARunAreItsFinalCount) {
    SimNetBoardConfig c;
    c.address = "127.0.19.8";
    c.packetsPerSecond = 500;
    SimNetBoard& sim = group.Add(c);
    NetSearch(sim);
    TBoardRun& r = MakeRun(1);
    ASSERT_TRUE(r.Start());
    SimNetFaults faults;
    faults.dropEvery = 40; // each asked for three times, never sent again
    faults.ignoreResends = true;
    sim.SetFaults(faults);
    const int index = r.StreamIndex();
    std::uint32_t st[TStreamReceiver::kStatCount] = {}, overruns = 0;
    EXPECT_EQ(udp.GetFinalStreamStatistics(index, st, &overruns), 2) << "still streaming";
    ASSERT_TRUE(RunUntil([&] {
        udp.GetStreamStatistics(index, st);
        return st[TStreamReceiver::kGivenUp] > 5 && st[TStreamReceiver::kActiveEntries] > 0;
    }));
    r.RequestStop();
    EXPECT_FALSE(r.Tick());
    ASSERT_EQ(udp.GetFinalStreamStatistics(index, st, &overruns), 0);
    EXPECT_GT(st[TStreamReceiver::kFirstResends], 5u);
    EXPECT_EQ(st[TStreamReceiver::kGivenUp], st[TStreamReceiver::kFirstResends] + overruns)
        << "every packet asked for is lost";
    EXPECT_EQ(st[TStreamReceiver::kActiveEntries], 0u);
}
