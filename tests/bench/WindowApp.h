#pragma once
// The application of a benchmark that makes windows (offscreen or on a display), and
// the program folder its main window works in.
#include "common/ProgramFolders.h"

#include <Paths.h>
#include <settings/Settings.h>
#include <subscribers/UserGroup.h>
#include <users/CurrentUser.h>

#include <QApplication>

#include <filesystem>

namespace zelan::bench {

inline QApplication& windowApp() {
    static int argc = 1;
    static char name[] = "zelan-bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit the platform's devices are gone before a static would go.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// `dir` as the program folder (its settings file and "Groups"), worked in by an
// administrator with every right.
inline void useProgramFolder(const std::filesystem::path& dir) {
    setProgramDirectory(dir.string());
    MainSettings().SetFileName((dir / "ZELAN.ini").string());
    ProgramFolders() = {};
    ProgramFolders().GroupDirectory = (dir / "Groups").string();
    UserGroup().SetDirectory((dir / "Groups").string());
    TCurrentUser u;
    u.Name = "admin";
    u.Admin = u.InterfaceChange = u.StartNotification = u.BaseChange = 1;
    u.LineParamsChange = u.GroupsChange = u.NotifyParamsChange = u.ReportViewing = 1;
    CurrentUser() = u;
}

} // namespace zelan::bench
