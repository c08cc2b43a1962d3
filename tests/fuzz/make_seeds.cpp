// fuzz_seeds <folder>: writes the fuzz targets' seeds, small valid inputs made as the
// tests make their fixtures, by the engine's own writers where there is one, into
// <folder>/<target>/.
#include "Cp1251.h"
#include "DateTime.h"
#include "IniFile.h"
#include "Paths.h"
#include "WorkbookFixtures.h"
#include "XlsBuilder.h"
#include "logs/EventLog.h"
#include "network/UdpProtocol.h"
#include "report/Workbook.h"
#include "run/NotifyState.h"
#include "settings/BoardTestSettings.h"
#include "settings/NotifyScheme.h"
#include "speech/RtfText.h"
#include "subscribers/UserGroup.h"
#include "subscribers/UserList.h"
#include "texts/Branding.h"
#include "users/UsersFile.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace zelan;
namespace udp = zelan::boardtest::udp;
namespace fs = std::filesystem;

namespace {

// The folder named on the command line; seedPath builds every path from it, so main sets it before
// anything else is written.
std::string root;

// Makes <root>/<target> and any missing parents, then gives the path of `name` inside it; writers
// that open their own files (the table, the users file, INI files, schemes) take their path from
// here instead of going through put.
std::string seedPath(const std::string& target, const std::string& name) {
    const fs::path dir = fs::path(root) / target;
    fs::create_directories(dir);
    return (dir / name).string();
}

// A failed write is only reported on stderr and the run goes on, so one unwritable seed leaves the
// others in place.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    if (!paths::writeFileAtomic(seedPath(target, name), bytes))
        std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
}

// Low byte first: 0x1234 appends 0x34 then 0x12.
void le16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// Two little-endian halves, low half first: 16000 (0x3E80) appends 80 3E 00 00.
void le32(std::string& s, unsigned v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// Three marked subscribers with IDs 2 to 4 and phones 5550100 to 5550102; the first has status 14,
// the others 9. The table, result log and state dump seeds all use this same list.
std::vector<TUserListItem> subscribers() {
    std::vector<TUserListItem> items(3);
    const char* names[] = {"Иванов Иван", "Петрова Анна", "Сидоров"};
    for (int i = 0; i < 3; ++i) {
        items[i].ID = i + 2;
        items[i].FIO = names[i];
        items[i].TLF = "555010" + std::to_string(i);
        items[i].Comment = "Смена 1";
        items[i].Marked = true;
        items[i].Attempts = i;
        items[i].Status = i == 0 ? 14 : 9;
    }
    return items;
}

// A wave of `samples` 16-bit samples, PCM mono 16 kHz, optionally with a LIST chunk.
std::string wave(unsigned samples, bool list) {
    std::string fmt, body;
    // The fmt body in order: format 1, channels 1, rate 16000, byte rate 32000 (16000 samples × 2
    // bytes), block align 2, 16 bits; sixteen bytes, the size written just below.
    le16(fmt, 1);
    le16(fmt, 1);
    le32(fmt, 16000);
    le32(fmt, 32000);
    le16(fmt, 2);
    le16(fmt, 16);
    body = "WAVEfmt ";
    le32(body, unsigned(fmt.size()));
    body += fmt;
    // The LIST size 12 covers "INFO", "ISFT" and the four-byte zero length of that empty subchunk.
    if (list) {
        body += "LIST";
        le32(body, 12);
        body += "INFOISFT";
        le32(body, 0);
    }
    body += "data";
    // The data size is in bytes, two a sample: 64 samples give 128.
    le32(body, samples * 2);
    for (unsigned i = 0; i < samples; ++i)
        le16(body, (i * 977) & 0xFFFF);
    std::string out = "RIFF";
    // The RIFF size counts everything after its own field: wave(8, false) gives "WAVEfmt " (8) + 4
    // + 16 + "data" (4) + 4 + 16 = 52.
    le32(out, unsigned(body.size()));
    return out + body;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder; anything else ends with code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    root = argv[1];
    fs::create_directories(root);
    const auto items = subscribers();

    {
        // The import: texts in each encoding and form, workbooks as spreadsheets write them.
        const std::string rows = "Иванов Иван\t+7(495)123-45-67\t8:00-17:00\t2\tСмена 1\r\n"
                                 "Петрова\t\t5550100\r\n";
        // The first byte is import_text's choice: 0x10 & 3 = 0 picks Windows text, (0x10 >> 2) & 3
        // = 0 picks the tab, and bit 16 turns the repeated separator on.
        put("import_text", "win.txt", '\x10' + cp1251::fromUtf8(rows));
        // Same choice, with a UTF-8 byte order mark before the rows.
        put("import_text", "utf8.txt", "\x10\xEF\xBB\xBF" + rows);
        // Choice 0x01: kind 1, DOS text, with the tab separator and no repeated separator.
        put("import_text", "dos.txt", "\x01\x88\xA2\xA0\xAD\xAE\xA2 5550100\r\n");
        // Choice 0x0A: kind 2, CSV, separator index 2 (";"); the quoted fields hold the separator,
        // a line break and doubled quotes.
        put("import_text", "quoted.csv",
            "\x0A\"Иванов; Иван\";\"+7 (495)\";;;\"в две\r\nстроки \"\"цех\"\"\"\r\nПетров;2\r\n");
        const zelan::testing::Rows book = {{"Иванов", "+7(495)123-45-67", "8:00-17:00", "#2"},
                                           {"Петров", "#84951234567", "", "", "комм"},
                                           {"", "#12.5"}};
        // The same rows go to both workbook targets through the tests' writer; a failure is
        // reported and the other kinds still get written.
        for (const char* kind : {"xlsx", "xls"}) {
            const std::string target = std::string("import_") + kind;
            const std::string why = zelan::testing::WriteWorkbook(
                seedPath(target, std::string("book.") + kind), kind, book);
            if (!why.empty())
                std::fprintf(stderr, "cannot write the %s seed: %s\n", kind, why.c_str());
        }
        // Legacy workbooks in the forms the reader tells apart: Excel 5.0/95 texts in a
        // code page, a chart inside the sheet, a shared formula before its text.
        zelan::testing::XlsBuilder biff5(5);
        biff5.CodePage(1251).Label(0, 0, cp1251::fromUtf8("Иванов")).Number(0, 1, 5550100);
        biff5.TextFormula(1, 0).String(cp1251::fromUtf8("Петров"));
        put("import_xls", "biff5.xls", biff5.File());
        zelan::testing::XlsBuilder biff8;
        biff8.Sst({"Иванов", "Петров"}).Format(164, "[<=9999999]###-####;(###) ###-####");
        biff8.Xf(0).Xf(164).LabelSst(0, 0, 0).Number(0, 1, 9161234571, 1).Chart({169, 3063});
        biff8.TextFormula(1, 0).SharedFormula(1, 2, 0).String("Сидоров");
        put("import_xls", "biff8.xls", biff8.File());
    }
    {
        // The file is removed first, so the list is built from no file rather than from one left
        // by an earlier run.
        const std::string table = seedPath("subscriber_table", "Users.dbf");
        fs::remove(table);
        TUserList list(table);
        for (const auto& item : items)
            list.AddItem(item);
    }
    {
        const std::string users = seedPath("users_file", "ZELANUsers.dat");
        fs::remove(users);
        UsersFile file(users);
        // The administrator is created before the operator is appended.
        file.createWithAdministrator({rights::All, "admin", "Администратор", "", "admin", 0, 0});
        file.append({rights::NewUser, "operator", "Оператор", "Дежурная смена", "", 0, 0});
    }
    {
        std::string log;
        // The file name below spells out this end time: 2024-01-31 14:25:03, with 007 as its last
        // part.
        const DateTime end{2024, 1, 31, 14, 25, 3, 7};
        for (int i = 0; i < 3; ++i) {
            const auto bytes = encodeResultRecord(
                makeResultRecord(i, i == 1 ? 0xFF : 14, end, "w9w" + items[i].TLF, items[i].FIO));
            log.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        put("result_log", "20240131_142503_007.log", log);
    }
    {
        const DateTime t{2024, 1, 31, 9, 5, 7, 0};
        put("event_log", "ZelanSys.log",
            formatEventLogLine(t, 1, "", "Запуск программы") +
                formatEventLogLine(t, 1, "operator", "Вход в систему") +
                formatEventLogLine(t, 3, "operator", "Оповещение начато") +
                formatEventLogLine(t, 2, "operator", std::string(100, 'x')));
    }
    {
        std::vector<const TUserListItem*> rows;
        for (const auto& item : items)
            rows.push_back(&item);
        // Three rows give three records; the state_dump target marks three rows and reads one
        // record for each marked row.
        SaveNotifyState(seedPath("state_dump", "state.znsd"), rows);
    }
    {
        TNotifyScheme s;
        s.WaveFile = "/opt/zelan/Messages/Wav/Учебная тревога.wav";
        s.Attempts = 3;
        s.Pause = 5;
        s.Groups = {"Дежурные", "Отдел.2"};
        s.SortField = "Абонент";
        s.TimeLimit = 10;
        s.Save(seedPath("scheme", "a.sch"));
    }
    put("riff_wave", "message.wav", wave(64, false));
    put("riff_wave", "with-list.wav", wave(8, true));
    {
        const std::string path = seedPath("ini_file", "settings.ini");
        fs::remove(path);
        IniFile ini(path);
        ini.writeString("ID_SETTINGS", "SID_MAIN_MAX_CALLS_COUNT", "3");
        ini.writeString("DEVELOPER", "AutoLogin", "Noneps");
        ini.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", "/opt/zelan");
        const unsigned char block[8] = {0xC0, 0xA8, 1, 10, 10, 0, 0, 1};
        // The same eight bytes as the board settings' address list; the ini_file target reads
        // every key back into a 153-byte block.
        ini.writeStruct("AddrList", "List", block, sizeof block);
    }
    {
        TStrResources res;
        applySkinDefaults(res);
        SkinPictureList pictures;
        pictures.add("BM small picture");
        // One seed with a picture list and one with an empty list, both ending in the trailer
        // built from the default strings.
        put("branding", "sdata.skn", makeSkinFile(pictures, makeSkinTrailer(res)));
        put("branding", "trailer-only.skn", makeSkinFile({}, makeSkinTrailer(res)));
    }
    put("language_texts", "Russian.lng",
        cp1251::fromUtf8("[Zelan]\r\ntextWarning=Внимание\r\ntextProgramStart=Запуск\r\n"
                         "[LogViewer]\r\nCaption=Журнал\r\n"
                         "[VIRK_TEST_SECTION]\r\nl1_capt_DeviceSearch=Поиск устройств\r\n"));
    {
        TRichText doc;
        TRtfParagraph title;
        title.Align = TRtfAlign::Center;
        title.Runs.push_back(
            {{"Times New Roman", 32, true, false, false, false, 0xFF0000, {}}, "Внимание!"});
        TRtfParagraph body;
        body.LeftIndent = 720;
        body.Runs.push_back({{}, "Учебная\u2028тревога \\ {} ☎"});
        doc.Paragraphs = {title, body};
        put("rtf_text", "message.rtf", RtfFromRichText(doc));
        put("rtf_text", "plain.rtf", RtfFromText("Привет"));
    }
    // IDs written through the group's own writer, 100000 among them.
    TUserGroup::WriteIds(seedPath("group_file", "Дежурные.lst"), {2, 3, 4, 100000});
    put("simulator_file", "zelansim.ini",
        "[Simulator]\nTimeScale=0.02\nInitMs=100\nStartMs=100\n[Board1]\nChannels=4\n"
        "[Board2]\nChannels=2\n[Rules]\n*1=busy,notified\n*2=noanswer,busy,notified\n"
        "*3=noconfirm,notified\n*4=hangup,notified\n*5=dtmf+flag\n");
    {
        // Choice 0 (8000 Hz, mono: 256-byte blocks), one block: predictor 0, delta 16,
        // two samples, then 4-bit codes.
        std::string adpcm(1, '\0');
        std::string block;
        block += '\0';
        // After the predictor byte: delta, then the two starting samples, seven header bytes in
        // all; the rest of the 256 bytes are filler codes.
        le16(block, 16);
        le16(block, 100);
        le16(block, 50);
        while (block.size() < 256)
            block += char(0x17 + block.size());
        // Choice 0: kRates[0] = 8000 and bit 4 clear, so mono; then two whole blocks.
        put("adpcm_datagrams", "mono8k", adpcm + block + block);
        // Choice 5: 5 & 3 = 1 picks 16000 and bit 4 picks stereo; the same bytes then split into
        // blocks of the stereo format.
        put("adpcm_datagrams", "stereo16k", std::string(1, char(5)) + block + block);
    }
    {
        // Chunks of (pending request and sender, datagram): an announce during a search,
        // then a configuration reply to a pending read, then an unsolicited restart.
        std::string replies;
        std::uint8_t d[udp::kDatagramSize] = {};
        udp::PutHeader(d, udp::kAnnounce);
        std::uint8_t* r = d + udp::kBodyOffset;
        udp::Put16(r + udp::rec::kHwVersion, 200);
        r[udp::rec::kType] = 2;
        r[udp::rec::kChannels] = 6;
        udp::WriteText(r + udp::rec::kDescription, udp::rec::kDescriptionSize, "Sim board");
        udp::PutAddr(r + udp::rec::kAddress, udp::ParseAddr("127.0.0.2"));
        // Choice 1: pending value 1 % 5 = 1, bit 3 clear so no listed board (index 7), bit 7 clear
        // so the sender is the listed board.
        replies += char(1);
        replies.append(reinterpret_cast<const char*>(d), sizeof d);
        udp::PutHeader(d, udp::kConfig);
        // Choice 10: pending value 10 % 5 = 0, and bit 3 set so the listed board at index 0 is the
        // one pending.
        replies += char(2 | 8);
        replies.append(reinterpret_cast<const char*>(d), sizeof d);
        udp::PutHeader(d, udp::kRestarted);
        udp::PutAddr(d + udp::kNamedAddressOffset, udp::ParseAddr("127.0.0.2"));
        // Choice 0: pending value 0, no listed board, sender the listed board.
        replies += char(0);
        replies.append(reinterpret_cast<const char*>(d), sizeof d);
        put("board_replies", "search-config-restart", replies);
    }
    {
        // Packets 0, 1, 2, 5, 3, 4 (a gap and its resends), then one far ahead.
        std::string numbers(1, char(0x80));
        // Each number is two bytes, little-endian, after the leading 0x80 byte.
        for (unsigned n : {0u, 1u, 2u, 5u, 3u, 4u, 6u, 300u})
            le16(numbers, n);
        put("stream_packets", "gap-and-resend", numbers);
    }
    {
        boardtest::TBoardTestSettings settings;
        // Default settings are saved first; the INI file is opened on that file afterwards to add
        // the address list.
        settings.Save(seedPath("board_settings", "virktest.ini"));
        IniFile ini(seedPath("board_settings", "virktest.ini"));
        ini.writeInteger("AddrList", "Count", 2);
        const unsigned char list[8] = {0xC0, 0xA8, 1, 10, 10, 0, 0, 1};
        ini.writeStruct("AddrList", "List", list, sizeof list);
    }
    {
        // As another editor writes it: font and colour tables, a picture, groups to skip.
        put("rtf_text", "editor.rtf",
            "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}"
            "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Msftedit;}"
            "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20\\'c2\\'ed\\'e8\\'ec\\'e0\\'ed\\'e8\\'e5\\par "
            "{\\pict\\wmetafile8\\picw10\\pich10 0102ff}\\u1234?\\tab x\\par}");
    }
    {
        // A filled report as the viewer opens it (the template read from the source
        // tree, where scripts/fuzz.sh runs this).
        TWorkbook book;
        // The template path is relative to the current folder; when it does not open, the cell
        // writes still run but no report seed is saved.
        if (book.Open("engine/report/resources/report.dat"))
            book.SetActiveSheet(1);
        book.SetCellText(1, 1, "Отчёт об оповещении");
        book.SetCellText(2, 1, "Иванов Иван");
        book.SetCellText(2, 2, "5550100");
        book.SetCellNumber(3, 3, 14);
        if (book.IsOpen())
            book.Save(seedPath("workbook_reader", "report.xlsx"));
    }
    {
        // Device byte (network board 3.00), checks byte, then reads: each a length byte
        // and that many stream bytes. ADC frames of 24 bytes and a unit reply.
        std::string stream;
        // Device byte 0x0A: 0x0A % 3 = 1 for the kind, bit 0x08 set for version 0x300, bit 0x10
        // clear for 6 channels, bits 0x20 and 0x40 clear so level stats and overload counts stay
        // off.
        stream += char(0x0A);
        // Checks byte 0x31: polarity limits start at 1 + (0x31 & 7) = 2, bits 0x10 and 0x20 start
        // polarity checks on ADCs 0 and 1, and bit 0 set makes unit 0 count as started.
        stream += char(0x31);
        std::string frames;
        // Each ADC frame is the ADC number, 'G' and twelve samples alternating 0x7FFF and 0x8000:
        // 26 bytes, 78 for the three.
        for (int adc = 0; adc < 3; ++adc) {
            frames += char(adc);
            frames += 'G';
            for (int i = 0; i < 12; ++i)
                le16(frames, i % 2 ? 0x8000 : 0x7FFF);
        }
        frames += char(0x18); // unit 0, line 1
        frames += 'G';
        frames += char(0x05);
        frames += char(0x11);
        // The parser reads a length byte plus one, hence size − 1: the 82 bytes go as four 17-byte
        // reads (length byte 16) and one of 14 (length byte 13).
        for (std::size_t at = 0; at < frames.size(); at += 17) {
            const std::string piece = frames.substr(at, 17);
            stream += char(piece.size() - 1);
            stream += piece;
        }
        put("frame_parser", "adc-and-reply", stream);
    }
    std::printf("seeds in %s\n", root.c_str());
    return 0;
}
