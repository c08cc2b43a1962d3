/*
 * Runs one test of a board from start to finish. StartDevice opens the console and the chosen
 * local or network board. Start then starts the receive thread, applies the ADCs, starts the units
 * and the console's receive thread. The window's timer drives Tick until EndFlag is set, then
 * Finish takes everything down in order and StopDevice closes the board and the output files. The
 * parser, unit protocol and ADC setup reach the board only through the hooks the constructor wires
 * to this run. Network requests may let the window take messages while they wait, and
 * sequenceDepth_ and starting_ keep Tick from ending the run underneath them.
 */
#include "BoardRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Paths.h"
#include "WaveWriter.h"
#include "device/Event.h"
#include "texts/Lng.h"

namespace zelan::boardtest {

using namespace udp;

namespace {

std::string Nn(unsigned n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02u", n);
    return b;
}

// The output files of a run, in its folder.
std::string RecordFileName(std::uint32_t recordLine) {
    return "Adc_" + Nn(recordLine - 1) + ".wav";
}
std::string ChannelFileName(unsigned n, int format) {
    // Format 0 writes raw samples with no header and any other format a wave file; channel 7 in
    // format 1 is Chann_07.wav.
    return "Chann_" + Nn(n) + (format == 0 ? ".raw" : ".wav");
}

} // namespace

std::string WaveHeader58(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         std::uint32_t dataSize) {
    const audio::PcmFormat format{static_cast<int>(rate), channels, bits};
    const auto h = audio::waveHeader(format, dataSize, audio::FactCount::Frames);
    return std::string(h.begin(), h.end());
}

bool CompleteWaveHeader(std::FILE* file, std::uint16_t channels, std::uint32_t rate,
                        std::uint16_t bits) {
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file);
    // The data size is whatever follows the 58-byte header, or 0 for a shorter file. Rewriting the
    // header leaves the file position just after it.
    const auto data = static_cast<std::uint32_t>(size >= 58 ? size - 58 : 0);
    const std::string h = WaveHeader58(channels, rate, bits, data);
    std::fseek(file, 0, SEEK_SET);
    return std::fwrite(h.data(), 1, h.size(), file) == h.size();
}

TBoardRun::TBoardRun(Env env)
    : PultParser(Pult, [this](std::uint32_t v) { return env_.pult && env_.pult->SetDac(v); }),
      env_(std::move(env)) {
    Listening.SetOutput(env_.listening);
    TFrameParser::Hooks ph;
    ph.reply = [this](unsigned u, unsigned l, std::uint8_t v, std::uint8_t code) {
        Protocol.HandleReply(u, l, v, code);
    };
    ph.polarity = [this](unsigned u, unsigned l, std::uint8_t v) {
        Protocol.SendFromReceiver(u, l, v, kSoglPolarity);
    };
    ph.unitStarted = [this](unsigned u) { return u < kSoglUnits && Sogl.SoglStarted[u].load(); };
    ph.blockDone = [this](unsigned adc, const std::int16_t(*block)[kChannelBlock]) {
        OnBlock(adc, block);
    };
    Parser.SetHooks(std::move(ph));

    TSoglProtocol::Hooks sh;
    sh.isNetwork = [this] { return Network(); };
    sh.sendNet = [this](std::uint32_t word) { return NetCommand(kCmdSoglWord, 0, word); };
    // A network board's unit commands leave from the sender's thread. While it is
    // stopped the board is stopping: the command is dropped, never sent from here.
    sh.defer = [this](unsigned u, unsigned l, std::uint8_t v, std::uint8_t code) {
        // A local board's unit commands are never deferred; only a network board's go to the
        // sender thread's queue.
        if (!Network())
            return false;
        unitSender_.Post({u, l, v, code});
        return true;
    };
    sh.writeLocal = [this](unsigned unit, std::uint32_t word) {
        return env_.board && env_.board->WriteSogl(unit, word);
    };
    sh.deviceKind = [this] { return device_.kind; };
    sh.log = [this](const std::string& s) { Log(s); };
    sh.consoleOpen = [this] { return ConsoleOpen.load(); };
    sh.setDac = [this](std::uint32_t v) { return env_.pult && env_.pult->SetDac(v); };
    sh.writeRegister = [this](std::uint32_t a, std::uint32_t d) {
        return env_.pult && env_.pult->WritePultRegister(a, d);
    };
    sh.endRun = [this] { EndFlag = true; };
    sh.consoleTest = [this](unsigned u, unsigned l, std::uint32_t m) {
        if (IPultChecks* c = pultChecks_.load())
            c->CheckTestReply(u, l, m);
    };
    sh.consoleLevel = [this](unsigned u, unsigned l, double level) {
        if (IPultChecks* c = pultChecks_.load())
            c->CheckLevelReply(u, l, level);
    };
    sh.writeRecord = [this](const std::uint8_t* data, std::size_t size) {
        if (record_)
            std::fwrite(data, 1, size, record_);
    };
    Protocol.SetHooks(std::move(sh));

    TAdcSetup::Hooks ah;
    ah.deviceOpen = [this] { return Started.load(); };
    ah.present = [this](unsigned n) { return AdcPresent(n); };
    ah.deviceKind = [this] { return device_.kind; };
    // The ADC path follows the window's device type, not the chosen board's kind that Network()
    // checks.
    ah.network = [this] { return env_.deviceType && env_.deviceType() == 1; };
    ah.sendNet = [this](std::uint8_t code, std::uint32_t p1, std::uint32_t p2) {
        return NetCommand(code, p1, p2);
    };
    ah.enableNetGroup = [this](unsigned group, bool on) { return EnableNetGroup(group, on); };
    ah.loadLocal = [this](const std::uint32_t* block, std::uint32_t adc) {
        return env_.board && env_.board->LoadAdcParams(block, adc);
    };
    ah.haltLocal = [this](const std::uint32_t* block, std::uint32_t adc) {
        return env_.board && env_.board->HaltAdc(block, adc);
    };
    ah.log = [this](const std::string& s) { Log(s); };
    ah.changeLogOn = [this] { return ChangeLogOn.load(); };
    ah.pause = [this](unsigned ms) { Pause(ms); };
    Adc.SetHooks(std::move(ah));
    // The transport calls this while a request waits, so the window keeps taking its messages.
    if (env_.udp)
        env_.udp->SetWaitHook([this] { TakeMessagesWhileWaiting(); });
}

TBoardRun::~TBoardRun() {
    // StopNow ends any run first. The wait hook and the stop report both capture this object, so
    // both are taken from the transport before it goes.
    StopNow();
    if (env_.udp) {
        env_.udp->SetWaitHook(nullptr);
        env_.udp->DropStopReport();
    }
}

void TBoardRun::TakeMessagesWhileWaiting() {
    // Only the window thread may take messages; the unit sender's thread and the stop command's
    // thread wait quietly.
    if (std::this_thread::get_id() != windowThread_)
        return;
    // With no run starting or active, the idle handler runs instead and sequenceDepth_ is left
    // alone.
    if (!(starting_ || Active())) {
        if (env_.whileIdleRequestWaits)
            env_.whileIdleRequestWaits();
        return;
    }
    if (!env_.betweenRequests)
        return;
    // Raising sequenceDepth_ makes any Tick inside betweenRequests return at once, so a loop pass
    // cannot finish the run under the request still waiting.
    ++sequenceDepth_;
    env_.betweenRequests();
    --sequenceDepth_;
}

void TBoardRun::RequestStop() {
    EndFlag = true;
    // Nothing of the run waits for the board any more: a request in progress (the
    // window's, the unit command thread's) ends now as unanswered.
    if (env_.udp && Network() && (starting_ || Active()))
        env_.udp->CancelRequests();
}

void TBoardRun::Log(const std::string& text) const {
    if (env_.log)
        env_.log(text);
}

std::FILE* TBoardRun::OpenForWriting(const std::string& name, const char* mode) const {
    const std::string path = paths::join(env_.folder, name);
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f)
        Log(Tr("capt_ErrorWriteFile", "Ошибка: Невозможно записать файл") + " " + path + ": " +
            std::strerror(errno));
    return f;
}

void TBoardRun::Pause(unsigned ms) const {
    if (env_.pause)
        env_.pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool TBoardRun::NetRequest(const std::function<bool()>& send) {
    // No request goes out without a search object or once Ending() holds, and the caller sees
    // false as for a failed send.
    if (!env_.search || Ending())
        return false;
    const bool ok = send();
    // As in TakeMessagesWhileWaiting, messages between requests are taken only on the window
    // thread and with sequenceDepth_ raised.
    if (env_.betweenRequests && std::this_thread::get_id() == windowThread_) {
        ++sequenceDepth_;
        env_.betweenRequests();
        --sequenceDepth_;
    }
    return ok;
}

bool TBoardRun::NetCommand(std::uint8_t code, std::uint32_t p1, std::uint32_t p2) {
    return NetRequest([&] { return env_.search->SendNetCommand(code, p1, p2); });
}

bool TBoardRun::EnableNetGroup(unsigned group, bool on) {
    return NetRequest([&] { return env_.search->EnableNetGroup(group, on); });
}

bool TBoardRun::Network() const {
    return device_.kind == kKindNet;
}

bool TBoardRun::AdcPresent(unsigned adc) const {
    return adc < 3 && device_.channels[adc] > 0;
}

std::uint32_t TBoardRun::AdcFrequencyIndex(unsigned adc) const {
    const int f = adc < 3 ? Adc.values.rate[adc] : 1;
    // A rate outside 0..3 reads as 1. File headers use 8000 << index, so index 2 gives 32000 Hz.
    return static_cast<std::uint32_t>(f >= 0 && f <= 3 ? f : 1);
}

std::string TBoardRun::DeviceText() const {
    if (!env_.search || chosen_ < 0 || chosen_ >= static_cast<int>(env_.search->Lines().size()))
        return {};
    return env_.search->Lines()[static_cast<std::size_t>(chosen_)];
}

void TBoardRun::ResetRunCounters() {
    Parser.Reset();
    Sogl.Reset(false, Tr("capt_No", "Нет"));
    Pult.Reset();
    Tx.Reset();
    Adc.ResetCounters();
    Protocol.ResetRecord();
    AdcTestCycles = 0;
    SpeedKBs = 0;
    NetSpeed = 0;
    NetAverageSpeed = 0;
    lastSpeedMs_ = 0;
    lastSpeedBytes_ = 0;
    stalledTicks_ = 0;
    incrementCount_ = 0;
    lastNetBytes_ = 0;
    lastNetMs_ = 0;
    // lastNetBytes_ starts from the transport's current byte count, so the first SpeedTick
    // measures only this run's bytes.
    if (env_.udp) {
        std::uint32_t stats[4];
        env_.udp->GetRxStatistics(stats);
        lastNetBytes_ = stats[TUdpTransport::kRxBytes];
    }
}

bool TBoardRun::StartDevice() {
    TDeviceSearch& search = *env_.search;
    chosen_ = search.Chosen();
    device_ = search.Current();
    streamIndex_ = -1;
    // 1. The console, when one was found.
    if (search.ConsoleFound() && env_.pult) {
        const auto& entry = search.Table()[static_cast<std::size_t>(search.ConsoleIndex())];
        // A console that fails to open or start is closed, and the whole start fails before the
        // board is touched.
        if (!env_.pult->Open(entry.driverIndex, kVirk18LDevice)) {
            env_.pult->Close();
            Log(Tr("capt_ErrorOpenDriver", "Ошибка: Невозможно открыть драйвер"));
            return false;
        }
        if (!env_.pult->StartRx(0, env_.pultRxEvent)) {
            env_.pult->Close();
            Log(Tr("capt_ErrorStartDriver", "Ошибка: Невозможно запустить драйвер"));
            return false;
        }
        Log(search.Lines()[static_cast<std::size_t>(search.ConsoleIndex())] +
            WithNumber(Tr("capt_DriverRanTransferN", " Драйвер запущен, трансфер %d"), 0));
        ConsoleOpen = true;
        if (env_.dumpOn && env_.dumpOn())
            pultDump_ = OpenForWriting("PultDump.dat", "wb");
    }
    // 2. The console itself chosen.
    if (chosen_ >= 0 && chosen_ == search.ConsoleIndex())
        return true;
    // When the console itself is chosen, the start above succeeds with Started still false. From
    // here every failure goes through undoConsole, which stops and closes that console and its
    // dump and returns false for the caller to pass on.
    auto undoConsole = [&] {
        if (ConsoleOpen) {
            env_.pult->Stop();
            env_.pult->Close();
            ConsoleOpen = false;
        }
        if (pultDump_) {
            std::fclose(pultDump_);
            pultDump_ = nullptr;
        }
        return false;
    };
    if (chosen_ < 0)
        return undoConsole();
    const TDeviceTableEntry& entry = search.Table()[static_cast<std::size_t>(chosen_)];
    const int type = env_.deviceType ? env_.deviceType() : 0;
    // Kinds 3 and above are refused outright. Kinds 0 and 1 open as local boards only while the
    // window's device type is 0.
    if (entry.kind >= 3) {
        Log(Tr("capt_ErrorWrongDeviceType", "Ошибка: Неверный тип устройства"));
        return undoConsole();
    }
    if (type == 0 && entry.kind <= 1) {
        // 3. A local board.
        const char* name = entry.kind == 0 ? kVirk18LDevice : kZelanPciDevice;
        // Without their hooks both transfer codes default to 5, and the network code below
        // defaults to 3.
        const int rx = env_.rxTransferCode ? env_.rxTransferCode() : 5;
        const int tx = env_.txTransferCode ? env_.txTransferCode() : 5;
        if (!env_.board->Open(entry.driverIndex, name)) {
            env_.board->Close();
            Log(Tr("capt_ErrorOpenDriver", "Ошибка: Невозможно открыть драйвер"));
            return undoConsole();
        }
        // Kind 0 only receives, while kind 1 receives and transmits, with an event for each.
        const bool ok =
            entry.kind == 0
                ? env_.board->StartRx(static_cast<std::uint32_t>(rx), env_.rxEvent)
                : env_.board->StartRxTx(static_cast<std::uint32_t>(rx),
                                        static_cast<std::uint32_t>(tx), env_.rxEvent, env_.txEvent);
        if (!ok) {
            env_.board->Close();
            Log(Tr("capt_ErrorStartDriver", "Ошибка: Невозможно запустить драйвер"));
            return undoConsole();
        }
        std::string text = DeviceText() + " " +
                           Tr("capt_DriverRanTransfer", "Драйвер запущен, трансфер") + " " +
                           std::to_string(rx);
        if (entry.kind == 1)
            text += " Rx: " + std::to_string(rx) + ", Tx: " + std::to_string(tx);
        Log(text);
    } else if (entry.kind == kKindNet) {
        // 4. A network board.
        TUdpTransport& udp = *env_.udp;
        const int index = static_cast<int>(entry.driverIndex);
        std::uint8_t record[kRecordSize];
        if (udp.GetDeviceData(index, record) != 0) {
            Log(Tr("l1_captErrorGettingInfoFromDevice", "Ошибка получения данных устройства"));
            return undoConsole();
        }
        std::string password;
        // A start password is asked for only at protection level 2 or more, and declining the
        // prompt abandons the start.
        if (record[rec::kProtection] >= 2 &&
            !(env_.askStartPassword && env_.askStartPassword(password)))
            return undoConsole();
        const std::string who = ReadText(record + rec::kDescription, rec::kDescriptionSize) + " (" +
                                AddrText(GetAddr(record + rec::kAddress)) + ")";
        Log("Start " + who);
        if (!search.OpenUdp()) {
            udp.Close();
            return undoConsole();
        }
        // streamIndex_ names the streaming board for the receive thread, Tick and StopDevice. It
        // goes back to -1 when the start fails.
        streamIndex_ = index;
        const int code = env_.netTransferCode ? env_.netTransferCode() : 3;
        const int r = udp.StartStream(index, 0, code, env_.rxEvent, password, 0, 0);
        if (r != 0) {
            static const char* const keys[12][2] = {
                {"l1_capt_DeviceNotOpen", "Устройство не открыто"},
                {"l1_capt_WrongDeviceIndex", "Неверный индекс устройства"},
                {"l1_capt_DeviceAlreadyStarted", "Устройство уже запущено"},
                {"l1_capt_ErrorAllocMem", "Ошибка выдеделения памяти"},
                {"l1_capt_ErrorCreatLog", "Ошибка создания лог-файла"},
                {"l1_capt_ErrorCreatDataFile", "Ошибка создания файла данных"},
                {"l1_capt_ErrorCreatThreadDataPars", "Ошибка создания потока разбора данных"},
                {"l1_capt_ErrorPacketSend", "Ошибка передачи пакета "},
                {"l1_capt_WrongCommand", "Неверная команда"},
                {"l1_capt_DeviceBusy", "Устройство занято "},
                {"l1_capt_NoAnswerFrom", "Нет ответа от "},
                {"l1_capt_WrongPasswordFor", "Неверный пароль для "},
            };
            std::string text;
            // StartStream's codes 1..12 pick their message as r - 1. Code 8 adds the socket error,
            // 11 and 12 add the board's name and address, and 10 on firmware above 103 adds the
            // address holding the board.
            if (r >= 1 && r <= 12)
                text = Tr(keys[r - 1][0], keys[r - 1][1]);
            if (r == 8)
                text += std::to_string(udp.LastError());
            else if (r == 11 || r == 12)
                text += who;
            else if (r == 10 && udp.GetDeviceData(index, record) == 0 &&
                     Get16(record + rec::kFwVersion) > 103)
                text += AddrText(GetAddr(record + rec::kBusyHolder));
            Log(text);
            udp.StopStream(index, false);
            if (r == 11 && EndFlag) {
                // The stop cut the wait for the start's answer short: the board may have
                // started streaming, so it gets the stop command (the transport closes
                // once that is done).
                udp.AllowRequests();
                // AllowRequests comes first because the stop that set EndFlag may have cancelled
                // requests through RequestStop. With a 0 ms wait and no report, the start returns
                // at once whatever the board does.
                udp.SendStopCommand(index, 0, nullptr);
            }
            udp.Close();
            streamIndex_ = -1;
            return undoConsole();
        }
    } else {
        Log(Tr("capt_ErrorWrongDeviceType", "Ошибка: Неверный тип устройства"));
        return undoConsole();
    }
    // 6. Started: the output files.
    Started = true;
    OpenFiles();
    return true;
}

void TBoardRun::OpenFiles() {
    dumpOn_ = env_.dumpOn && env_.dumpOn();
    if (dumpOn_)
        dump_ = OpenForWriting("Dump18.dat", "wb");
    const std::uint32_t recordLine = Sogl.SoglRecordLine.load();
    // A recording line of 0 means no record file. The record file is a 2-channel, 1000 Hz, 8-bit
    // wave whose data size is filled in on close.
    if (recordLine != 0) {
        record_ = OpenForWriting(RecordFileName(recordLine), "w+b");
        if (record_) {
            const std::string h = WaveHeader58(2, 1000, 8, 0);
            std::fwrite(h.data(), 1, h.size(), record_);
        }
    }
    channelsOn_ = env_.channelsOn && env_.channelsOn();
    channelFormat_ = env_.channelFormat ? env_.channelFormat() : 1;
    if (channelsOn_) {
        for (unsigned n = 0; n < 18; ++n) {
            channels_[n] = OpenForWriting(ChannelFileName(n, channelFormat_), "w+b");
            if (channels_[n] && channelFormat_ != 0) {
                // Each channel file's rate follows its ADC: channel 9 belongs to ADC 1, and at
                // rate index 1 its header says 16000 Hz.
                const std::string h = WaveHeader58(1, 8000u << AdcFrequencyIndex(n / 6), 16, 0);
                std::fwrite(h.data(), 1, h.size(), channels_[n]);
            }
        }
    }
}

void TBoardRun::CloseFiles() {
    if (dump_)
        std::fclose(dump_);
    dump_ = nullptr;
    if (record_) {
        CompleteWaveHeader(record_, 2, 1000, 8);
        const long size = std::ftell(record_);
        std::fclose(record_);
        record_ = nullptr;
        if (size <= 58)
            std::filesystem::remove(
                paths::join(env_.folder, RecordFileName(Sogl.SoglRecordLine.load())));
    }
    for (unsigned n = 0; n < 18; ++n) {
        std::FILE*& f = channels_[n];
        if (!f)
            continue;
        long size = 0;
        if (channelFormat_ != 0) {
            CompleteWaveHeader(f, 1, 8000u << AdcFrequencyIndex(n / 6), 16);
            // The position is moved to the end again because CompleteWaveHeader leaves it just
            // after the header.
            std::fseek(f, 0, SEEK_END);
            size = std::ftell(f) - 58;
        } else {
            std::fseek(f, 0, SEEK_END);
            size = std::ftell(f);
        }
        std::fclose(f);
        f = nullptr;
        const bool above = static_cast<int>(n % 6) >= device_.channels[n / 6];
        if (size <= 0 || above) {
            std::error_code ec;
            std::filesystem::remove(paths::join(env_.folder, ChannelFileName(n, channelFormat_)),
                                    ec);
        }
    }
}

void TBoardRun::OnBlock(unsigned adc, const std::int16_t (*block)[kChannelBlock]) {
    if (env_.listen)
        env_.listen(adc, block);
    if (CWaveOut* output = Listening.Output()) {
        const int line = Listening.Line();
        // The listened line counts kAdcChannels lines per ADC, so only blocks from that line's ADC
        // are played.
        if (line >= 0 && unsigned(line) / kAdcChannels == adc) {
            // 1024 little-endian 16-bit samples; Put stores nothing unless it is open.
            std::uint8_t bytes[2 * kChannelBlock];
            const std::int16_t* samples = block[unsigned(line) % kAdcChannels];
            for (unsigned i = 0; i < kChannelBlock; ++i) {
                const auto s = static_cast<std::uint16_t>(samples[i]);
                bytes[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
            }
            output->Put(bytes, sizeof bytes);
        }
    }
    if (!channelsOn_)
        return;
    for (unsigned c = 0; c < kAdcChannels; ++c) {
        // Channel files are indexed six per ADC, as in their names, and lines without a file are
        // skipped.
        if (std::FILE* f = channels_[adc * 6 + c])
            std::fwrite(block[c], sizeof(std::int16_t), kChannelBlock, f);
    }
}

void TBoardRun::StartRxThread() {
    TMainRxThread::Options o;
    o.event = env_.rxEvent;
    o.started = [this] { return Started.load(); };
    o.dumpOn = [this] { return dumpOn_.load(); };
    o.dump = [this](const std::uint8_t* data, std::size_t size) {
        if (dump_)
            std::fwrite(data, 1, size, dump_);
    };
    if (Network()) {
        const int index = streamIndex_;
        // The reader captures streamIndex_ as it is now, so the thread keeps reading the board it
        // was started for.
        o.read = [this, index](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) {
            return env_.udp->ReadStream(index, buffer, count, size) == 0;
        };
    } else {
        o.read = [this](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) {
            return env_.board->Read(buffer, size, count);
        };
        o.afterRead = [this](TRxCounters& c) { TakeLocalStatus(*env_.board, c); };
    }
    Parser.SetDevice({device_.kind, device_.version, device_.channels[0]});
    // Only network boards need the unit sender, and it is started before the receive thread.
    if (Network())
        StartUnitSender();
    rx_ = std::make_unique<TMainRxThread>(Parser, std::move(o));
    rx_->Start();
}

void TBoardRun::StartUnitSender() {
    unitSender_.Start([this](const TUnitCommandSender::Command& c) {
        Protocol.SendSoglCommand(c.unit, c.line, c.value, c.code);
    });
}

void TBoardRun::StopRxThread() {
    if (rx_)
        rx_->Stop();
    rx_.reset();
    unitSender_.Stop(); // nothing posts any more
}

bool TBoardRun::Begin() {
    if (Active() || !env_.search)
        return false;
    // A stop asked for while the board is being started is kept for the loop.
    EndFlag = false;
    // AllowRequests lifts a cancel left by an earlier stop; otherwise every request of this start
    // would be refused.
    if (env_.udp)
        env_.udp->AllowRequests();
    if (!StartDevice())
        return false;
    ResetRunCounters();
    return true;
}

bool TBoardRun::Start() {
    // From here the start's requests let the window take its messages; a stop asked for
    // meanwhile skips the remaining steps and the loop's first pass stops the run.
    starting_ = true;
    if (!Begin()) {
        starting_ = false;
        return false;
    }
    StopRequest = false;
    DeviceStopButton = false;
    // With only the console chosen, Started stays false, so neither the board's receive thread nor
    // runStarted is started.
    if (Started) {
        StartRxThread();
        if (env_.runStarted)
            env_.runStarted();
    }
    // The ADCs are applied in order until one fails or a stop arrives. A failure with no stop
    // asked for undoes the whole start here; one caused by a stop is left to the loop's first
    // pass.
    for (unsigned n = 0; n < 3 && !EndFlag; ++n) {
        if (!Adc.ApplyAdc(n) && !EndFlag) {
            StopRxThread();
            if (Network() && env_.udp)
                env_.udp->StopStream(streamIndex_, true);
            StopDevice();
            if (env_.runEnded)
                env_.runEnded();
            starting_ = false;
            return false;
        }
    }
    if (env_.startUnits && !EndFlag)
        env_.startUnits();
    polarLine_ = 0;
    if (ConsoleOpen) {
        PultParser.Reset();
        TMainRxThread::Options o;
        o.event = env_.pultRxEvent;
        o.read = [this](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) {
            return env_.pult->Read(buffer, size, count);
        };
        o.dumpOn = [this] { return dumpOn_.load(); };
        o.dump = [this](const std::uint8_t* data, std::size_t size) {
            if (pultDump_)
                std::fwrite(data, 1, size, pultDump_);
        };
        pultRx_ = std::make_unique<TPultRxThread>(PultParser, std::move(o));
        // No tracking until the console's initial state is taken: a voltage the window
        // was given while no console was open must not reach this one.
        Pult.Tracking = false;
        pultRx_->Start();
        // The console's groups go on 0 then 1, 20 ms apart, and Finish turns them off in the
        // reverse order.
        env_.pult->EnableGroup(0, true);
        Pause(20);
        env_.pult->EnableGroup(1, true);
        // A console that does not answer its initialisation ends the run at the first Tick instead
        // of failing the start.
        if (!Protocol.InitPult()) {
            Log("Ошибка: Пульт не подключен");
            EndFlag = true;
        } else if (env_.consoleReady) {
            env_.consoleReady();
        }
    }
    // mode_ must be Running before ApplyListening, which does nothing otherwise.
    mode_ = Mode::Running;
    starting_ = false;
    ApplyListening();
    return true;
}

void TBoardRun::ApplyListening() {
    if (mode_ != Mode::Running || !Started)
        return;
    const bool on = env_.listeningOn && env_.listeningOn();
    const int line = env_.listenedLine ? env_.listenedLine() : 0;
    if (!Listening.Apply(on, line))
        Log(Tr("l1_capt_ErrorOpenAudioDevice", "Ошибка: Невозможно открыть аудиоустройство"));
}

bool TBoardRun::StopNetDevice(bool operatorStop) {
    TUdpTransport& udp = *env_.udp;
    // No unit command may go out once the transport closes (it would open it again).
    unitSender_.Stop();
    int r;
    // When the board's own stop button ended the stream, the stream is released without the stop
    // command. An operator's stop or a requested stop sends one.
    if (DeviceStopButton && !operatorStop) {
        Log(Tr("l1_capt_ButtonStopPressed", "Нажата кнопка \"Стоп\" на устройстве"));
        r = udp.StopStream(streamIndex_, false);
    } else {
        Log(Tr("l1_capt_DeviceStop", "Остановка устройства"));
        r = udp.StopStream(streamIndex_, false);
        if (r == 0) {
            // The stop command goes out with its tries on the transport's own thread: the
            // run ends without waiting for a board that does not answer, and its answer
            // is written when it comes.
            udp.AllowRequests();
            r = udp.SendStopCommand(streamIndex_, kStopAnswerWaitMs,
                                    [this](int result) { ReportStop(result, false); });
            // -1 means the command is still being sent. The run ends now, and ReportStop later
            // logs the answer from the transport's thread without closing, since the transport
            // closes itself once the command is done.
            if (r < 0)
                return true;
        }
    }
    // A failed stop (any nonzero result) is logged and the run goes on. The unit sender stopped
    // above comes back while the receive thread still exists.
    if (!ReportStop(r, true)) {
        if (rx_)
            StartUnitSender(); // the run goes on
        return false;
    }
    return true;
}

bool TBoardRun::ReportStop(int r, bool close) {
    TUdpTransport& udp = *env_.udp;
    if (r == 0) {
        // Only the caller's own path closes here. A late report leaves the closing to the
        // transport.
        if (close)
            udp.Close();
        Log("Стоп");
        return true;
    }
    // Codes 1 to 7 get a message; any other nonzero result fails silently.
    switch (r) {
    case 1:
        Log(Tr("l1_capt_DeviceNotOpen", "Устройство не открыто"));
        break;
    case 2:
        Log(Tr("l1_capt_WrongDeviceIndex", "Неверный индекс устройства"));
        break;
    case 3:
        Log(Tr("l1_capt_ErrorPacketSend", "Ошибка передачи пакета ") +
            std::to_string(udp.LastError()));
        break;
    case 4:
        Log(Tr("l1_capt_WrongCommand", "Неверная команда"));
        break;
    case 5:
        Log(Tr("l1_capt_DeviceBusy", "Устройство занято "));
        break;
    case 6:
        Log(Tr("l1_capt_NoAnswerFromDevice", "Нет ответа от  устройства"));
        break;
    case 7:
        Log(Tr("l1_capt_WrongPassword", "Неверный пароль"));
        break;
    default:
        break;
    }
    return false;
}

bool TBoardRun::Tick() {
    if (sequenceDepth_ > 0)
        return Active(); // a pass inside a request sequence would pull the run from under it
    if (mode_ == Mode::AdcTest)
        return AdcTestTick();
    if (mode_ != Mode::Running)
        return false;
    if (!EndFlag) {
        if (Started && device_.kind == kKindPci2 && env_.board) {
            // The status word packs three byte-wide counters: 0x02030400 adds 2 transfer errors, 3
            // lost interrupts and 4 FIFO underflows.
            const std::uint32_t w = env_.board->GetStatus(4);
            Tx.TransferErrors.fetch_add(w >> 24);
            Tx.LostInterrupts.fetch_add((w >> 16) & 0xFF);
            Tx.FifoUnderflows.fetch_add((w >> 8) & 0xFF);
        }
        if (Started && Network()) {
            std::uint32_t bits = 0;
            // Event bit 0 is a restart and is only logged. Bit 1 is the board's stop button, which
            // stops the run like the operator's Stop.
            if (env_.udp->TakeDeviceEvents(streamIndex_, &bits) == 0) {
                if (bits & 1)
                    Log(Tr("l1_capt_DeviceRestarted", "Устройство выполнило рестарт"));
                if (bits & 2) {
                    StopRequest = true;
                    DeviceStopButton = true;
                }
            }
        }
        if (StopRequest) {
            // A local board, or one not started, ends at once. A network board ends only when its
            // stop went through; otherwise StopRequest stays set and the next Tick tries again.
            if (!Network() || !Started || StopNetDevice(false))
                EndFlag = true;
        }
    } else if (Started && Network() && env_.udp->IsStreaming(streamIndex_)) {
        // The operator's stop ends the board's stream too, so that the next start finds
        // the board free. The stream ends here even when the board does not answer.
        StopNetDevice(true);
    }
    if (!EndFlag)
        return true;
    // Finish runs here once the run is marked ended, and Tick returns false because the run is
    // over.
    Finish();
    return false;
}

bool TBoardRun::StartTransmit(const std::string& path, std::uint32_t lineMask, bool cycle) {
    // Transmission is only for a started board of the second PCI kind, one transmission at a time.
    if (!Started || device_.kind != kKindPci2 || !env_.board || tx_)
        return false;
    auto tx = std::make_unique<TTxThread>(
        Tx, env_.txEvent,
        [this](const std::uint8_t* data, std::uint32_t size, std::uint32_t* done) {
            return env_.board->Write(data, size, done);
        });
    if (!tx->Open(path, lineMask, cycle))
        return false;
    tx_ = std::move(tx);
    // Only the low 18 bits reach the board, one bit per line.
    env_.board->SetTxLineMask(lineMask & 0x3FFFF);
    tx_->Start();
    SetEventHandle(env_.txEvent); // the first wake-up fills the board's FIFO
    return true;
}

void TBoardRun::StopTransmit() {
    if (!tx_)
        return;
    tx_->TxOn = false;
    tx_->Stop();
    tx_.reset();
    // The mask is cleared only on a board that is still open.
    if (env_.board && env_.board->IsOpen())
        env_.board->SetTxLineMask(0);
}

void TBoardRun::SetTransmitMask(std::uint32_t lineMask) {
    if (!tx_)
        return;
    tx_->SetMask(lineMask);
    if (env_.board)
        env_.board->SetTxLineMask(lineMask & 0x3FFFF);
}

void TBoardRun::SendAonReqPoint(std::uint32_t word) {
    if (Network()) {
        NetCommand(kCmdAonPoint, 0, word);
    } else if (env_.board) {
        env_.board->WriteAonReqPoint(word);
    }
}

int TBoardRun::TransmitProgress() const {
    if (!tx_ || tx_->FileSize() == 0)
        return 0;
    const std::uint64_t read = Tx.BytesRead.load();
    // Reading 750 of 1000 bytes gives 75. The result is capped at 100, so a cycling transmission
    // that has read more than the file size still shows 100.
    return static_cast<int>(std::min<std::uint64_t>(100, read * 100 / tx_->FileSize()));
}

void TBoardRun::Finish() {
    // A console test still running ends while the console can still be made safe.
    if (ConsoleOpen && env_.consoleClosing)
        env_.consoleClosing();
    StopTransmit();
    if (env_.runEnded)
        env_.runEnded();
    // Units and ADCs are stopped only on a local board. A network board's stream was already ended
    // by StopNetDevice or is ended in StopDevice.
    if (Started && !Network()) {
        if (env_.stopUnits)
            env_.stopUnits();
        for (unsigned n = 0; n < 3; ++n)
            Adc.StopAdc(n);
    }
    // The receive threads stop before StopDevice closes the board and console they read from.
    StopRxThread();
    Listening.Close();
    if (ConsoleOpen) {
        env_.pult->EnableGroup(1, false);
        Pause(20);
        env_.pult->EnableGroup(0, false);
    }
    if (pultRx_)
        pultRx_->Stop();
    pultRx_.reset();
    StopDevice();
    mode_ = Mode::Idle;
}

void TBoardRun::StopDevice() {
    if (ConsoleOpen) {
        env_.pult->Stop();
        env_.pult->Close();
        ConsoleOpen = false;
    }
    if (pultDump_)
        std::fclose(pultDump_);
    pultDump_ = nullptr;
    if (Started && !Network() && env_.board) {
        env_.board->Stop();
        env_.board->Close();
        Log(Tr("capt_DriverClosed", "Драйвер остановлен"));
    }
    if (Network() && env_.udp) {
        // A stream still running is ended without its stop command, and then the transport is
        // closed.
        if (streamIndex_ >= 0 && env_.udp->IsStreaming(streamIndex_))
            env_.udp->StopStream(streamIndex_, false);
        env_.udp->Close();
    }
    // Started goes false before CloseFiles. device_ is kept, because CloseFiles needs its channel
    // counts.
    Started = false;
    CloseFiles();
}

void TBoardRun::StopNow() {
    if (mode_ == Mode::Idle && !starting_)
        return;
    RequestStop();
    // Inside a request sequence or a start, the stop is only marked; the loop or Start finishes
    // the run once the waiting request returns.
    if (sequenceDepth_ > 0 || starting_)
        return;
    // Ticking lets a network board's stop and Finish take their usual path. Finish is called here
    // only if the loop ended short of Idle.
    while (Tick()) {
    }
    if (mode_ != Mode::Idle)
        Finish();
}

bool TBoardRun::StartAdcTest() {
    if (!Begin())
        return false;
    StartRxThread();
    if (!Network() && env_.board) {
        // On a local board, groups 1, 3 and 5 are disabled for the ADC test.
        for (unsigned g : {1u, 3u, 5u})
            env_.board->EnableGroup(g, false);
    }
    mode_ = Mode::AdcTest;
    return true;
}

bool TBoardRun::AdcTestTick() {
    if (mode_ != Mode::AdcTest)
        return false;
    // Each cycle starts and stops every ADC, 20 ms apart, and InitAttempts follows the count of
    // cycles done.
    if (!EndFlag && AdcTestCycles < kAdcTestCycles) {
        for (unsigned n = 0; n < 3; ++n) {
            Adc.ApplyAdc(n);
            Pause(20);
            Adc.StopAdc(n);
        }
        Adc.InitAttempts = AdcTestCycles.fetch_add(1) + 1;
        return true;
    }
    for (unsigned n = 0; n < 3; ++n)
        Adc.StopAdc(n);
    StopRxThread();
    Listening.Close();
    StopDevice();
    mode_ = Mode::Idle;
    return false;
}

void TBoardRun::CheckPolarTick(bool ticked) {
    if (!ticked || mode_ != Mode::Running)
        return;
    polarLine_ = (polarLine_ + 1) % 18;
    const unsigned u = polarLine_ / 6;
    const unsigned l = polarLine_ % 6;
    if (!Sogl.SoglStarted[u] || static_cast<int>(l) >= device_.channels[u])
        return;
    // The limits scale with the ADC rate: index 1 gives 4 and 16000.
    const std::uint32_t run = 2u << AdcFrequencyIndex(u);
    Parser.SetPolarityLimits(u, run, run * 4000);
    // Only lines whose state is 0 get the check, which starts with value 2 sent to the line.
    if (Sogl.SoglLineState[u][l] != 0)
        return;
    Parser.StartPolarityCheck(u, l);
    Protocol.SendSoglCommand(u, l, 2, kSoglLineControl);
}

void TBoardRun::SpeedTick(std::uint64_t nowMs) {
    if (!Started)
        return;
    if (Network() && env_.udp) {
        std::uint32_t stats[4];
        env_.udp->GetRxStatistics(stats);
        const std::uint32_t bytes = stats[TUdpTransport::kRxBytes];
        // Unsigned subtraction gives the right increment even when the transport's byte counter
        // wraps.
        const std::uint32_t inc = bytes - lastNetBytes_;
        lastNetBytes_ = bytes;
        if (inc == 0) {
            // Five ticks in a row without bytes log a data timeout. The count then restarts, so
            // the message repeats every five idle ticks.
            if (++stalledTicks_ >= 5) {
                Log(Tr("l1_capt_DataTimeout", "Таймаут в данных"));
                stalledTicks_ = 0;
            }
        } else {
            stalledTicks_ = 0;
        }
        // Bytes a second over the time they really took to arrive: a tick that comes late
        // (the window was held up) must not show the bytes of several ticks as one.
        const std::uint64_t elapsed =
            lastNetMs_ != 0 && lastNetMs_ < nowMs ? nowMs - lastNetMs_ : kSpeedTickMs;
        lastNetMs_ = nowMs;
        // A ring of the last ten ticks feeds the average as total bytes over total time. For the
        // current speed, 50000 bytes over 500 ms gives 100000 bytes a second.
        increments_[incrementCount_ % 10] = inc;
        elapsed_[incrementCount_ % 10] = elapsed;
        ++incrementCount_;
        const unsigned n = std::min(incrementCount_, 10u);
        std::uint64_t sum = 0, time = 0;
        for (unsigned i = 0; i < n; ++i) {
            sum += increments_[i];
            time += elapsed_[i];
        }
        NetSpeed = static_cast<std::uint32_t>(std::uint64_t(inc) * 1000 / elapsed);
        NetAverageSpeed = static_cast<std::uint32_t>(sum * 1000 / time);
    }
    const std::uint32_t total = Parser.Counters().TotalBytes.load();
    // The first call only sets the baseline. After that, 2048000 parsed bytes over 2 s gives
    // SpeedKBs 1000.
    if (lastSpeedMs_ != 0 && lastSpeedMs_ < nowMs) {
        const double seconds = static_cast<double>(nowMs - lastSpeedMs_) * 0.001;
        SpeedKBs =
            static_cast<std::uint32_t>(static_cast<double>(total - lastSpeedBytes_) / seconds) /
            1024;
    }
    lastSpeedMs_ = nowMs;
    lastSpeedBytes_ = total;
}

} // namespace zelan::boardtest
