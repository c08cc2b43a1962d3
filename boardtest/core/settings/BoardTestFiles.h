#pragma once
// Where the board test program keeps what it writes: its settings file, the saved
// message list and the dumps and recordings. Beside the program as it always was;
// in an installation, whose folder the user cannot write, in the user's own folders,
// the settings first filled from the ones shipped beside the program.
#include <string>

namespace zelan::boardtest {

struct TBoardTestFiles {
    std::string settings; // read at start, written by the exit button
    std::string log;      // the saved message list
    std::string folder;   // stream dumps, channel recordings, search logs
    // The shipped settings beside the program, when `settings` is the user's file.
    std::string shippedSettings;
    bool perUser = false;

    // basePath + ".ini" and ".log", the rest in basePath's folder.
    static TBoardTestFiles Beside(const std::string& basePath);
    // The settings in the user's configuration folder, the rest in the user's data
    // folder, the shipped settings basePath + ".ini".
    static TBoardTestFiles PerUser(const std::string& basePath);
    // Beside the program when its folder can be written, else the user's folders.
    static TBoardTestFiles Locate(const std::string& basePath);

    // Makes the user's folders and, when the user has no settings yet, copies the
    // shipped ones there. Empty when all is well, else what could not be done.
    std::string Prepare() const;
    // The file to read the settings from: the settings file, or the shipped one
    // while there is none.
    std::string SettingsToRead() const;
};

} // namespace zelan::boardtest
