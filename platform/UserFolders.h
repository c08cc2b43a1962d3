#pragma once
// The user's own folders (freedesktop base folders + "/zelan") for what a program
// writes when its own folder, an installation's lib/zelan, is not the user's to
// write: the program folder's default, the board test program's settings and dumps.
#include <string>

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

// The program folder when the registry names none: the executable's folder where the
// user can write it, else the user's data folder (an installed program).
struct ProgramFolderDefault {
    std::string folder;
    bool perUser = false; // the executable's folder could not be written
};
ProgramFolderDefault defaultProgramFolder(const std::string& exeDir);

// Where the operator sets the program folder, in the programs' words: the value
// "ProgrammDirectory" of the product's key in the registry file `registryPath`.
std::string programFolderSetting(const std::string& productName, const std::string& registryPath);

} // namespace zelan::userfolders
