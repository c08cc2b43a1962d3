#pragma once
// Prepares a program folder for a notification without the windows: the subscriber
// table and a group of its subscribers, a scheme, a users file and the spoken message,
// each written by the engine class that owns its format.
#include "settings/NotifyScheme.h"
#include "subscribers/UserListItem.h"
#include "users/UsersFile.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zelan::prepare {

// `count` sample subscribers with IDs from `firstId` on: names from short lists,
// numbers "5550100" on, comments "Смена 1" to "Смена 3", any line, any time.
std::vector<TUserListItem> SampleSubscribers(int count, int firstId = 2);

// Each writer gives false with the reason in `why`.

// A new subscriber table holding the items, in place of any old one.
bool WriteSubscribers(const std::string& tablePath, const std::vector<TUserListItem>& items,
                      std::string* why);
// A group file holding the IDs, in place of any old one.
bool WriteGroup(const std::string& groupPath, const std::vector<int>& ids, std::string* why);
bool WriteScheme(const std::string& schemePath, const TNotifyScheme& scheme, std::string* why);
// Replaces the record of the user's name, or adds one; a missing file is created with
// the user as its first record.
bool WriteUser(const std::string& usersPath, const TUserRecord& user, std::string* why);

// Speaks the text into a message wave (PCM, mono, 16000 Hz, 16 bits) through the
// program's own speech object: engine 0 is Russian; speed and pitch -1 keep the
// engine's own. The wave replaces an old one only once it is complete.
bool SpeakToWave(const std::string& text, const std::string& wavePath, int engine, int speed,
                 int pitch, std::string* why);

// The command line (arguments after the program name); `in` gives a password asked
// for with --password-stdin. 0 done, 1 a file could not be written, 2 a wrong command
// line (the usage goes to `err`).
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

} // namespace zelan::prepare
