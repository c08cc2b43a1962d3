// "--help" and "-h" of every program print its usage, "--version" its version, and
// the program ends, without a display and without writing anything.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Program {
    const char* path;
    const char* name;
};

TEST(ProgramHelp, EveryProgramPrintsItsUsageOrVersionWithoutADisplay) {
    const Program programs[] = {
        {ZELAN_PROGRAM_ZELAN, "zelan"},
        {ZELAN_PROGRAM_LOGVIEWER, "zelan-logviewer"},
        {ZELAN_PROGRAM_USERSADMIN, "zelan-usersadmin"},
        {ZELAN_PROGRAM_VIRKTEST, "virktest"},
        {ZELAN_PROGRAM_PREPARE, "zelan-prepare"},
    };
    // "-h" as a scheme name, or "--version" taken for one ("\-version"), would open
    // windows.
    const char* const options[] = {"--help", "-h", "--version"};
    for (const Program& p : programs)
        for (const char* option : options) {
            SCOPED_TRACE(std::string(p.name) + " " + option);
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            // A terminal without a display: a program that opened a window would fail on
            // the missing X server instead of printing its usage.
            QProcessEnvironment env;
            env.insert("PATH", "/usr/bin:/bin");
            env.insert("HOME", home.path());
            env.insert("QT_QPA_PLATFORM", "xcb");
            for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
                if (const QString v = QProcessEnvironment::systemEnvironment().value(keep);
                    !v.isEmpty())
                    env.insert(keep, v);
            QProcess run;
            run.setProcessEnvironment(env);
            run.setWorkingDirectory(home.path());
            run.start(QString::fromUtf8(p.path), {QString::fromUtf8(option)});
            ASSERT_TRUE(run.waitForFinished(60000));
            const QString out = QString::fromUtf8(run.readAllStandardOutput());
            const QString err = QString::fromUtf8(run.readAllStandardError());
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.exitCode(), 0) << err.toStdString();
            if (std::string_view(option) == "--version") {
                EXPECT_EQ(out, QString(p.name) + " " + ZELAN_VERSION + "\n");
            } else {
                EXPECT_TRUE(out.startsWith("usage:", Qt::CaseInsensitive)) << out.toStdString();
                EXPECT_TRUE(out.contains(QString(p.name) + " ")) << out.toStdString();
                EXPECT_TRUE(out.contains("--version")) << out.toStdString();
            }
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            EXPECT_TRUE(
                QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                << "a file was written";
        }
}

} // namespace
