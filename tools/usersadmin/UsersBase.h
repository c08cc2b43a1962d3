#pragma once
// The local base of users: the users file, held open for reading and writing from
// start-up until the main window closes, and its records as user entries.
#include <cstdint>
#include <string>
#include <vector>

#include "users/UsersFile.h"

namespace zelan::usersadmin {

inline constexpr int kMaxUsers = UsersFile::kMaxRecords;

// One user, as a list row shows it and the file holds it; texts in UTF-8.
struct UserEntry {
    int recordIndex = 0;
    std::string name;
    std::string fullName;
    std::string description;
    std::string password;
    std::uint16_t rights = 0;
    std::uint16_t valueA = 0;
    std::uint16_t valueB = 0;
    // False for a record that does not decipher to a user: shown by its index, never
    // edited or rewritten (the texts above are then empty).
    bool readable = true;

    bool operator==(const UserEntry&) const = default;
};

enum class WriteStatus { Written, NotOpen, CipherFailed, WriteFailed };

class UsersBase {
public:
    UsersBase() = default;
    ~UsersBase();
    UsersBase(const UsersBase&) = delete;
    UsersBase& operator=(const UsersBase&) = delete;

    // Opens an existing users file for reading and writing; false with the system's
    // text in lastError() when it cannot be.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    const std::string& path() const { return path_; }
    const std::string& lastError() const { return error_; }

    // The first kMaxUsers whole records, deciphered (a record that does not decipher to
    // a user is an entry marked unreadable); a partial tail is ignored. False when the
    // file cannot be read or the cipher fails (the entries are then unusable).
    bool readAll(std::vector<UserEntry>& out);
    // After readAll: the note on records no program uses (past the limit, unreadable),
    // or empty; and how many records lie past the limit.
    const std::string& unusedRecordsNote() const { return unusedNote_; }
    int recordsPastLimit() const { return pastLimit_; }

    // The whole record at recordIndex × 202 over an existing one; nothing is written
    // unless every field was enciphered.
    WriteStatus writeRecord(const UserEntry& entry);
    // A new record after the last whole one (record number × 202, never simply the
    // end of the file); sets the entry's record index.
    WriteStatus appendRecord(UserEntry& entry);
    // Only the 20 name bytes at recordIndex × 202 + 4.
    WriteStatus writeName(int recordIndex, const std::string& name);
    // Removes a record: the later ones move one place down. The new file is written
    // under a temporary name and renamed over the old one, then reopened.
    WriteStatus removeRecord(int recordIndex);

    // First use: a new users file holding only the built-in administrator (record 0,
    // every right), created atomically and readable by its owner only.
    static bool createWithAdministrator(const std::string& path, const std::string& name,
                                        const std::string& password, std::string* error);

private:
    bool reopen();

    int fd_ = -1;
    UsersFile file_{std::string()};
    std::string path_;
    std::string error_;
    std::string unusedNote_;
    int pastLimit_ = 0;
};

// The first readable entry whose name equals `name` exactly; -1 when there is none.
int findUserByName(const std::vector<UserEntry>& entries, const std::string& name);
// The first readable entry whose name and password equal the typed ones exactly; -1
// when none.
int findLogin(const std::vector<UserEntry>& entries, const std::string& name,
              const std::string& password);
// A name that is empty or only blanks cannot be a user's name.
bool isBlankName(const std::string& name);

} // namespace zelan::usersadmin
