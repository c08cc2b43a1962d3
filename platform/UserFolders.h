#pragma once
// The user's own folders (freedesktop base folders + "/zelan") for what a program
// writes when its own folder, an installation's lib/zelan, is not the user's to
// write: the program folder's default, the board test program's settings and dumps.
#include <string>
#include <vector>

namespace zelan::userfolders {

// $XDG_CONFIG_HOME/zelan, else ~/.config/zelan (settings, the registry file).
std::string configFolder();
// $XDG_DATA_HOME/zelan, else ~/.local/share/zelan (data a program makes).
std::string dataFolder();

// The user can create and replace files in the existing folder `dir`.
bool writable(const std::string& dir);

// Makes `dir` with its missing parents, each new one with `mode` (less the umask);
// true when it then is a folder. `why` gets the system's reason on failure.
bool makeFolder(const std::string& dir, unsigned mode, std::string* why = nullptr);

// The folders an installation puts the programs into: the package's /usr/lib/zelan and
// the install prefix's lib/zelan.
const std::vector<std::string>& installationFolders();
// `dir` is one of `installations` (the same folder, whatever path leads to it). Nothing
// is written there, whoever runs the program, root included: the package's files and
// its links to /etc/zelan stay the package's.
bool installationFolder(const std::string& dir,
                        const std::vector<std::string>& installations = installationFolders());
// A program may keep what it writes in its own folder `exeDir`: the user can write it
// and it is no installation's.
bool ownFolderWritable(const std::string& exeDir,
                       const std::vector<std::string>& installations = installationFolders());

// The program folder when the registry names none: the executable's folder where
// `ownFolderWritable`, else the user's data folder (an installed program).
struct ProgramFolderDefault {
    std::string folder;
    bool perUser = false; // the executable's folder is not the program's to write
};
ProgramFolderDefault
defaultProgramFolder(const std::string& exeDir,
                     const std::vector<std::string>& installations = installationFolders());

// Where the operator sets the program folder, in the programs' words: the value
// "ProgrammDirectory" of the product's key in the registry file `registryPath`.
std::string programFolderSetting(const std::string& productName, const std::string& registryPath);

} // namespace zelan::userfolders
