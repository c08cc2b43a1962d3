#pragma once
// The message wave files of the wave message folder, as the deletion window
// lists and deletes them.
#include <string>
#include <vector>

namespace zelan {

// The names of the "*.wav" files of the folder (extension in any case), sorted.
std::vector<std::string> ListMessageFiles(const std::string& folder);

enum class TDeleteFileResult { Deleted, Failed, BadName, Refused };

// Deletes folder + "/" + name. A name that would leave the folder is refused, so
// is any deletion while a notification runs (the driver plays from the folder).
// `error` gets the system's text of a failure.
TDeleteFileResult DeleteMessageFile(const std::string& folder, const std::string& name,
                                    bool notificationRunning, std::string& error);

} // namespace zelan
