/*
 * Tests the pieces of the developer report: the voltage formatting, the system information lines
 * built from TSysInfoFacts and its board state, the text file written from those lines, and the
 * zip archive. DevReportFiles picks the files to pack, adding those of the dump folder and leaving
 * out any that are missing. BuildDevReportZip packs them under names from ArchiveName and reports
 * progress that ends at 1.0.
 */
#include "Cp1251.h"
#include "report/DevReport.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace zelan;
namespace fs = std::filesystem;

TEST(DevReport, VoltagesWithTwoDecimalsAndAPointWhateverTheLocale) {
    // setlocale with a null name only queries; the string is copied because the next call may
    // overwrite the one it returned.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string keep = old ? old : "C";
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"); // a decimal comma where installed
    // The raw value is divided by the scale: 128 / 25.5 = 5.0196 gives "5.02", and 213 / 17.75 =
    // 12 gives "12.00".
    EXPECT_EQ(FormatVolts(128, 25.5), "5.02");
    EXPECT_EQ(FormatVolts(213, 17.75), "12.00");
    EXPECT_EQ(FormatVolts(0, 25.5), "0.00");
    // Restoring the saved locale keeps the decimal comma from leaking into later tests in the same
    // process.
    std::setlocale(LC_NUMERIC, keep.c_str());
}

TEST(DevReport, SystemInformationText) {
    TSysInfoFacts f;
    f.Os = "Debian GNU/Linux 12";
    f.Processor = "CPU";
    f.MemoryMb = 2048;
    f.FreeMemoryMb = 1024;
    f.ProgramDirectory = "/opt/zelan";
    f.DiskMb = 100;
    f.FreeDiskMb = 50;
    f.DriverFile = "libzelan.so";
    // An empty driver version still gives its line, ending in the blank after the colon.
    f.DriverVersion = "";
    f.State.BoardCount = 1;
    TBoardInfo& b = f.State.Boards[0];
    b.VersionMajor = 2;
    b.VersionMinor = 5;
    b.ChannelCount = 12;
    b.AdapterCount = 1;
    // The raw voltages 128 and 213 come out as 5.02 and 12.00, the values FormatVolts gives with
    // the scales 25.5 and 17.75.
    b.Adapters[0] = {1, 9, 128, 213, 4, 3, 777};
    const std::vector<std::string> lines = SysInfoLines(f, LanguageTexts{});
    const std::vector<std::string> expected = {
        "Операционная система: Debian GNU/Linux 12",
        "Процессор: CPU",
        "Физическая память: 2048 Mb.",
        "Свободно физ. памяти: 1024 Mb.",
        "Директория: /opt/zelan",
        "Размер диска: 100 Mb.",
        "Свободно на диске: 50 Mb.",
        "",
        "Версия libzelan.so: ",
        "",
        "Количество устройств: 1",
        "",
        "******* УСТРОЙСТВО #1 *******",
        " Версия: 2.5",
        " Количество каналов: 12",
        " Количество согласователей: 1",
        "",
        "=== Согласователь #1 =====",
        "  Версия: 3.4",
        "  Серийный номер: 777",
        "  Состояние АЦП: Найдено",
        "  Состояние согласователя: 9", // beyond the names: its number
        "  Напряжение 5V: 5.02",
        "  Напряжение 12V: 12.00",
        "",
    };
    EXPECT_EQ(lines, expected);
}

TEST(DevReport, BoardAndAdapterCountsBeyondTheRecordAreBounded) {
    TSysInfoFacts f;
    // Counts far above the record's arrays: the lines must stop at the array sizes instead of
    // reading past them.
    f.State.BoardCount = 50;
    for (auto& b : f.State.Boards)
        b.AdapterCount = 1000;
    const auto lines = SysInfoLines(f, LanguageTexts{});
    int adapters = 0;
    for (const auto& l : lines)
        adapters += l.rfind("=== ", 0) == 0;
    EXPECT_EQ(adapters, ZELAN_MAX_BOARDS * ZELAN_MAX_ADAPTERS);
}

namespace {

std::set<std::string> zipNames(const std::string& path) {
    std::set<std::string> names;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    // An archive that cannot be opened gives an empty set, which then fails the comparison below.
    if (!z)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names.insert(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_close(z);
    return names;
}

} // namespace

TEST(DevReport, ArchiveHoldsTheFilesUnderNamesRelativeToTheProgramFolder) {
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const std::string pd = dir.string();
    fs::create_directories(dir / "dump");
    std::ofstream(dir / "dump" / "d1.bin") << "dump";
    std::ofstream(dir / "ZelanSys.log") << "log";
    std::ofstream(dir / "ZELAN.ini") << "[ID_SETTINGS]";
    ASSERT_TRUE(WriteSysInfoFile((dir / "SysInfo.txt").string(), {"Директория: x", ""}));
    std::ifstream in(dir / "SysInfo.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Each line, the empty one too, ends in CRLF, and the text is stored in CP1251, not UTF-8.
    EXPECT_EQ(text.str(), cp1251::fromUtf8("Директория: x") + "\r\n\r\n");

    const std::string zip = (dir / "ZELANDevRep.zip").string();
    // A non-zip file at the archive path must be replaced, not opened as an archive.
    std::ofstream(zip) << "an old archive, not a zip";
    const auto files =
        DevReportFiles(pd, {(dir / "SysInfo.txt").string(), (dir / "ZelanSys.log").string(),
                            (dir / "ZelanDll.log").string(), // missing: left out
                            (dir / "ZELAN.ini").string()});
    std::vector<double> progress;
    std::string error;
    ASSERT_TRUE(BuildDevReportZip(
        zip, pd, files, [&](double d) { progress.push_back(d); }, error))
        << error;
    // The dump file is packed without being listed, under its path relative to the program folder.
    EXPECT_EQ(zipNames(zip),
              (std::set<std::string>{"SysInfo.txt", "ZelanSys.log", "ZELAN.ini", "dump/d1.bin"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // A file outside the program folder keeps only its name; one inside gets its path relative to
    // the folder after ".." is resolved.
    EXPECT_EQ(ArchiveName(pd, "/elsewhere/other.ini"), "other.ini");
    EXPECT_EQ(ArchiveName(pd, pd + "/sub/../dump/x"), "dump/x");
}

TEST(DevReport, TheDumpFolderIsBounded) {
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    fs::create_directories(dir / "dump");
    for (std::size_t i = 0; i < kDumpFilesMax + 5; ++i)
        std::ofstream(dir / "dump" / ("d" + std::to_string(i))) << "x";
    const auto files = DevReportFiles(dir.string(), {});
    // The five files beyond the limit are dropped, and with no other files given the list holds
    // only dump files.
    EXPECT_EQ(files.size(), kDumpFilesMax);
}
