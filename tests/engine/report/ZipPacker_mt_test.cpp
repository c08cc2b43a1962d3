#include "report/ZipPacker.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "OutsidePrograms.h"
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace zelan;

namespace {

// The archive as an independent reader sees it: each name in directory order with
// its length and digest, after checking every part's check value.
std::string listing(const std::string& path) {
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c",
             "import sys, zipfile, hashlib\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "print('bad', z.testzip())\n"
             "for i in z.infolist():\n"
             "    d = z.read(i)\n"
             "    print(i.filename, len(d), hashlib.sha256(d).hexdigest()[:16])\n",
             QString::fromStdString(path)});
    if (!p.waitForFinished(60000))
        return "python did not finish";
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

std::string digestLine(const std::string& name, const std::string& text) {
    QProcess p;
    p.start("/usr/bin/python3", {"-c",
                                 "import sys, hashlib\n"
                                 "d = sys.stdin.buffer.read()\n"
                                 "print(sys.argv[1], len(d), hashlib.sha256(d).hexdigest()[:16])\n",
                                 QString::fromStdString(name)});
    p.waitForStarted();
    p.write(text.data(), static_cast<qint64>(text.size()));
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.readAllStandardOutput().toStdString();
}

} // namespace

TEST(ZipPacker, PartsComeBackWholeInTheDirectoryOrder) {
    ZELAN_NEED_OUTSIDE("/usr/bin/python3");
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    // A part of several pieces (made row by row, as a sheet is), an empty part, a
    // name outside ASCII, a part written twice (the last one counts) and parts written
    // in another order than the directory names them.
    std::mt19937 rng(7);
    std::string big;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    TZipPacker zip(4);
    zip.Start(fd);
    zip.BeginPart("xl/worksheets/sheet1.xml");
    for (int row = 0; row < 200000; ++row) {
        std::string line = "<row r=\"" + std::to_string(row) + "\"><v>" +
                           std::to_string(rng() % 100000) + "</v></row>";
        zip.Text() += line;
        zip.Flow();
        big += line;
    }
    zip.EndPart();
    zip.BeginPart("empty.xml");
    zip.EndPart();
    zip.BeginPart("докум.xml");
    zip.Append("текст");
    zip.EndPart();
    zip.BeginPart("twice.xml");
    zip.Append("first");
    zip.EndPart();
    zip.BeginPart("twice.xml");
    zip.Append("second");
    zip.EndPart();
    zip.BeginPart("[Content_Types].xml");
    zip.Append("<Types/>");
    zip.EndPart();
    ASSERT_GT(big.size(), 4u << 20);
    ASSERT_TRUE(
        zip.Finish({"[Content_Types].xml", "twice.xml", "missing.xml", "xl/worksheets/sheet1.xml"}))
        << zip.Error();
    ::close(fd);
    const std::string expected = "bad None\n" + digestLine("[Content_Types].xml", "<Types/>") +
                                 digestLine("twice.xml", "second") +
                                 digestLine("xl/worksheets/sheet1.xml", big) +
                                 digestLine("empty.xml", "") + digestLine("докум.xml", "текст");
    EXPECT_EQ(listing(path), expected);
}

TEST(ZipPacker, AFailedWriteIsReportedAndNothingWaitsForever) {
    // A full device fails every write; the maker still hands over all its pieces.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    TZipPacker zip(4);
    zip.Start(fd);
    zip.BeginPart("a.xml");
    for (int i = 0; i < 100000; ++i) {
        zip.Text() += "<row>................................................</row>";
        zip.Flow();
    }
    zip.EndPart();
    EXPECT_FALSE(zip.Finish({"a.xml"}));
    EXPECT_FALSE(zip.Error().empty());
    ::close(fd);
}
