/*
 * Presents the users file as a list of UserEntry rows: open() holds a read-write descriptor on the
 * path, and readAll() turns the UsersFile listing into entries. The write methods go through the
 * same UsersFile object and report a WriteStatus, with the text in error_. fd_ serves as the
 * open-check for every method, but the reading and writing themselves go through file_.
 * removeRecord reopens the descriptor because the file it held has been replaced.
 */
#include "UsersBase.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "SystemError.h"

namespace zelan::usersadmin {

namespace {

// Copies only the fields the file stores; recordIndex and readable are not part of a record, and
// the index reaches the file separately.
TUserRecord toRecord(const UserEntry& e) {
    TUserRecord r;
    r.Rights = e.rights;
    r.Name = e.name;
    r.FullName = e.fullName;
    r.Description = e.description;
    r.Password = e.password;
    r.ValueA = e.valueA;
    r.ValueB = e.valueB;
    return r;
}

// The index is the record's place in the listing, so the entry for slot i always has recordIndex
// i.
UserEntry toEntry(int index, const TUserRecord& r) {
    UserEntry e;
    e.recordIndex = index;
    e.name = r.Name;
    e.fullName = r.FullName;
    e.description = r.Description;
    e.password = r.Password;
    e.rights = r.Rights;
    e.valueA = r.ValueA;
    e.valueB = r.ValueB;
    return e;
}

} // namespace

UsersBase::~UsersBase() {
    close();
}

bool UsersBase::open(const std::string& path) {
    // Closing first keeps a second open() from leaking the descriptor of the previous file.
    close();
    path_ = path;
    file_ = UsersFile(path);
    return reopen();
}

// Also called after removeRecord replaces the file; on success error_ is cleared, so lastError()
// describes only the latest failure.
bool UsersBase::reopen() {
    if (fd_ >= 0)
        ::close(fd_);
    // Held open for reading and writing as long as the program administers the file.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = systemErrorText(errno);
        return false;
    }
    error_.clear();
    return true;
}

void UsersBase::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool UsersBase::readAll(std::vector<UserEntry>& out) {
    out.clear();
    // Without a held descriptor nothing is read, even though file_ could still reach the path; the
    // error text is the system's for EBADF.
    if (!isOpen()) {
        error_ = systemErrorText(EBADF);
        return false;
    }
    auto listing = file_.list();
    if (!listing) {
        error_ = file_.error();
        return false;
    }
    for (std::size_t i = 0; i < listing->users.size(); ++i) {
        // An empty slot is a record that did not decipher. It stays as an unreadable entry with
        // the same index, so later rows keep their record numbers: for slots [A, empty, B], entry
        // 1 has readable false and B keeps index 2.
        if (const auto& user = listing->users[i]) {
            out.push_back(toEntry(int(i), *user));
        } else {
            UserEntry unreadable;
            unreadable.recordIndex = int(i);
            unreadable.readable = false;
            out.push_back(unreadable);
        }
    }
    // The note and the past-limit count change only on a successful read; after a failure they
    // still describe the previous listing.
    unusedNote_ = UsersFile::unusedRecordsNote(*listing);
    pastLimit_ = listing->pastLimit();
    return true;
}

WriteStatus UsersBase::writeRecord(const UserEntry& entry) {
    if (!isOpen())
        return WriteStatus::NotOpen;
    if (!entry.readable) { // its bytes are not ours to replace
        error_ = "Запись " + std::to_string(entry.recordIndex) + " не читается";
        return WriteStatus::WriteFailed;
    }
    const TUserRecord r = toRecord(entry);
    // encode runs before file_ is touched, so a field that cannot be enciphered leaves the file
    // unchanged; encode fills error_ itself.
    if (!UsersFile::encode(r, &error_))
        return WriteStatus::CipherFailed;
    if (!file_.overwrite(entry.recordIndex, r)) {
        error_ = file_.error();
        return WriteStatus::WriteFailed;
    }
    return WriteStatus::Written;
}

WriteStatus UsersBase::appendRecord(UserEntry& entry) {
    if (!isOpen())
        return WriteStatus::NotOpen;
    const TUserRecord r = toRecord(entry);
    if (!UsersFile::encode(r, &error_))
        return WriteStatus::CipherFailed;
    // The new record's index is the count taken before appending; for example, with 3 records it
    // becomes 3. A negative count is reported as a write failure.
    const int index = file_.count();
    if (index < 0 || !file_.append(r)) {
        error_ = file_.error();
        return WriteStatus::WriteFailed;
    }
    // The entry gets its index only once the append has succeeded.
    entry.recordIndex = index;
    return WriteStatus::Written;
}

WriteStatus UsersBase::writeName(int recordIndex, const std::string& name) {
    if (!isOpen())
        return WriteStatus::NotOpen;
    // Only the name changes; the other fields of the record are left as they are on disk.
    if (!file_.rename(recordIndex, name)) {
        error_ = file_.error();
        return WriteStatus::WriteFailed;
    }
    return WriteStatus::Written;
}

WriteStatus UsersBase::removeRecord(int recordIndex) {
    if (!isOpen())
        return WriteStatus::NotOpen;
    // Once the file has been replaced, the old descriptor still points at the old file. If the
    // reopen that follows fails, the result is WriteFailed although the record is gone, and
    // isOpen() becomes false.
    if (!file_.remove(recordIndex)) {
        error_ = file_.error();
        return WriteStatus::WriteFailed;
    }
    // The file was replaced: hold the new one.
    if (!reopen())
        return WriteStatus::WriteFailed;
    return WriteStatus::Written;
}

bool UsersBase::createWithAdministrator(const std::string& path, const std::string& name,
                                        const std::string& password, std::string* error) {
    // Every field except the rights, name and password keeps its default value.
    TUserRecord admin;
    admin.Rights = rights::All;
    admin.Name = name;
    admin.Password = password;
    UsersFile file(path);
    if (!file.createWithAdministrator(admin)) {
        // The error text is optional; a null pointer just drops it.
        if (error)
            *error = file.error();
        return false;
    }
    return true;
}

// Unreadable entries are skipped. The result is a position in entries, which matches recordIndex
// for lists built by readAll.
int findUserByName(const std::vector<UserEntry>& entries, const std::string& name) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].readable && entries[i].name == name)
            return int(i);
    return -1;
}

// Only the first exact match counts, so a later duplicate of the same name and password is never
// reached.
int findLogin(const std::vector<UserEntry>& entries, const std::string& name,
              const std::string& password) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].readable && entries[i].name == name && entries[i].password == password)
            return int(i);
    return -1;
}

// Only spaces and tabs count as blanks: "" and " \t " give true, while " a" gives false.
bool isBlankName(const std::string& name) {
    return name.find_first_not_of(" \t") == std::string::npos;
}

} // namespace zelan::usersadmin
