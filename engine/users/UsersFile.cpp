/*
 * Reads, checks and writes the users file as fixed 202-byte records, each of whose ten fields is
 * enciphered on its own through Encrypt and Decrypt. encode and decode convert between a
 * TUserRecord and a raw record, holding texts as CP1251 bytes. readRaw feeds readAll, count, list
 * and remove; check and passPhraseProblem read the file themselves and decipher only the rights,
 * name and password fields. Writers either patch the existing file in place through writeAt
 * (append, overwrite, rename), create it once, or rebuild it through a temporary file (remove).
 * Failing members leave their reason in error_, and a success clears it; check and
 * passPhraseProblem report through their return values instead.
 */
#include "UsersFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Cp1251.h"
#include "Paths.h"
#include "SystemError.h"
#include "zelanutil.h"

namespace zelan {

// Listed in bit order, from 0x0001 to 0x0100, matching the nine rights constants.
const std::array<rights::Caption, 9> rights::kCaptions{{
    {Administrator, "Права АДМИНИСТРАТОРА"},
    {PasswordChange, "Изменение пароля"},
    {InterfaceChange, "Изменение интерфейса"},
    {StartNotification, "Запуск оповещения"},
    {BaseChange, "Изменение базы абонентов"},
    {LineParamsChange, "Изменение параметров линий"},
    {ReportViewing, "Просмотр отчётов"},
    {GroupsChange, "Изменение групп абонентов"},
    {NotifyParamsChange, "Изменение параметров оповещения"},
}};

namespace {

// A byte range of a raw record that is passed to the cipher as one unit.
struct Field {
    std::size_t offset;
    std::size_t size;
};
// The ten fields, each enciphered by itself.
constexpr std::array<Field, 10> kFields{{{0, 2},
                                         {2, 2},
                                         {4, 20},
                                         {24, 50},
                                         {74, 100},
                                         {174, 20},
                                         {194, 2},
                                         {196, 2},
                                         {198, 2},
                                         {200, 2}}};

// Returns true when the library call returns nonzero. The field is changed in place, so callers
// decipher a copy whenever the stored bytes must stay intact.
bool crypt(std::uint8_t* data, std::size_t size, bool encipher) {
    return (encipher ? Encrypt(data, std::int32_t(size), 1)
                     : Decrypt(data, std::int32_t(size), 1)) != 0;
}

// The text's CP1251 bytes when every character has one; nothing otherwise.
std::optional<std::string> toCp1251(std::string_view utf8) {
    // fromUtf8 writes '?' for any code point CP1251 lacks, and for malformed UTF-8.
    std::string cp = cp1251::fromUtf8(utf8);
    // The round trip shows whether fromUtf8 had to substitute anything. For example, "Ivan" comes
    // back unchanged, while a character with no CP1251 byte comes back as '?' and the text is
    // refused. A typed '?' itself round-trips and is kept.
    if (cp1251::toUtf8(cp) != utf8)
        return std::nullopt;
    return cp;
}

// Little-endian: 0x01FF is stored as the bytes FF 01.
void putWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v & 0xFF);
    p[1] = std::uint8_t(v >> 8);
}

std::uint16_t getWord(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Owns a descriptor and closes it on scope exit unless release() has handed it back, so every
// early return closes the file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Returns false only on a read error. Reaching end of file returns true with *got below size,
// which callers use to detect a partial or missing record.
bool readFully(int fd, std::uint8_t* data, std::size_t size, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        ssize_t r = ::read(fd, data + *got, size - *got);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        *got += std::size_t(r);
    }
    return true;
}

// Writes at an absolute offset with pwrite, so the descriptor's position is never used.
bool writeFully(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t w = ::pwrite(fd, data + done, size - done, offset + off_t(done));
        if (w < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (w <= 0)
            return false;
        done += std::size_t(w);
    }
    return true;
}

} // namespace

std::string UsersFile::fileName(std::string_view productName) {
    return std::string(productName) + "Users.dat";
}

std::string UsersFile::pathIn(std::string_view programDir, std::string_view productName) {
    return paths::resolveNoCase(programDir, fileName(productName));
}

UsersFile::UsersFile(std::string path) : path_(std::move(path)) {}

bool UsersFile::exists() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
}

// Records the reason and returns false, so a caller can write "return fail(...)".
bool UsersFile::fail(std::string why) {
    error_ = std::move(why);
    return false;
}

// A typed text that is not exact CP1251, is longer than the field, or holds a zero byte never
// matches. Without the zero check, "ab\0" could match a stored "ab".
bool UsersFile::fieldEquals(const std::uint8_t* field, std::size_t size, std::string_view typed) {
    auto cp = toCp1251(typed);
    if (!cp || cp->size() > size || cp->find('\0') != std::string::npos)
        return false;
    // The stored text ends at its first zero or fills the whole field.
    std::size_t len = 0;
    // A field holding "ivan" followed by zeros gives len 4, so "ivan" matches and "ivan2" does
    // not. A full 20-character name has no terminator and gives len 20.
    while (len < size && field[len] != 0)
        ++len;
    return len == cp->size() && std::memcmp(field, cp->data(), len) == 0;
}

// Fails when a text does not fit or the cipher fails, and sets *why when given.
std::optional<UsersFile::RawRecord> UsersFile::encode(const TUserRecord& user, std::string* why) {
    // Zero-filled, so unused text bytes and the two bytes at offset 2, which have no TUserRecord
    // member, are stored as enciphered zeros.
    RawRecord raw{};
    struct Text {
        const std::string& value;
        std::size_t offset, size;
        const char* what;
    } texts[] = {{user.Name, kNameOffset, kNameSize, "name"},
                 {user.FullName, kFullNameOffset, kFullNameSize, "full name"},
                 {user.Description, kDescriptionOffset, kDescriptionSize, "description"},
                 {user.Password, kPasswordOffset, kPasswordSize, "password"}};
    for (const auto& t : texts) {
        auto cp = toCp1251(t.value);
        // Uses the same fit rule as fieldEquals, so any name that can be written can also be
        // matched at login.
        if (!cp || cp->size() > t.size || cp->find('\0') != std::string::npos) {
            if (why)
                *why = std::string("the ") + t.what + " does not fit its field";
            return std::nullopt;
        }
        std::memcpy(raw.data() + t.offset, cp->data(), cp->size());
    }
    putWord(raw.data() + kRightsOffset, user.Rights);
    putWord(raw.data() + kValueAOffset, user.ValueA);
    putWord(raw.data() + kValueBOffset, user.ValueB);
    // Every field in kFields is enciphered separately. rename depends on this, since it can
    // re-encipher only the name field.
    for (const auto& f : kFields) {
        if (!crypt(raw.data() + f.offset, f.size, true)) {
            if (why)
                *why = "Ошибка шифрования";
            return std::nullopt;
        }
    }
    return raw;
}

std::optional<TUserRecord> UsersFile::decode(const RawRecord& stored) {
    // Works on a copy because crypt deciphers in place.
    RawRecord raw = stored;
    for (const auto& f : kFields)
        if (!crypt(raw.data() + f.offset, f.size, false))
            return std::nullopt;
    TUserRecord user;
    user.Rights = getWord(raw.data() + kRightsOffset);
    user.Name = cp1251::readField(raw.data() + kNameOffset, kNameSize);
    user.FullName = cp1251::readField(raw.data() + kFullNameOffset, kFullNameSize);
    user.Description = cp1251::readField(raw.data() + kDescriptionOffset, kDescriptionSize);
    user.Password = cp1251::readField(raw.data() + kPasswordOffset, kPasswordSize);
    user.ValueA = getWord(raw.data() + kValueAOffset);
    user.ValueB = getWord(raw.data() + kValueBOffset);
    return user;
}

// Only whole records are returned. Trailing bytes shorter than a record go to *tail when asked
// for; otherwise they are dropped.
bool UsersFile::readRaw(std::vector<RawRecord>& records, std::string* tail) {
    records.clear();
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail("Не удалось открыть " + path_ + ": " + systemErrorText(errno));
    for (;;) {
        RawRecord r;
        std::size_t got = 0;
        if (!readFully(fd.get(), r.data(), r.size(), &got))
            return fail("Не удалось прочитать " + path_ + ": " + systemErrorText(errno));
        // A short read means end of file: got is 0 after the last whole record, or the length of a
        // partial tail.
        if (got < r.size()) {
            if (tail)
                tail->assign(reinterpret_cast<const char*>(r.data()), got);
            break;
        }
        records.push_back(r);
    }
    error_.clear();
    return true;
}

std::optional<std::vector<TUserRecord>> UsersFile::readAll() {
    std::vector<RawRecord> raw;
    if (!readRaw(raw))
        return std::nullopt;
    std::vector<TUserRecord> users;
    users.reserve(raw.size());
    for (const auto& r : raw) {
        auto u = decode(r);
        if (!u) {
            fail("Ошибка шифрования");
            return std::nullopt;
        }
        users.push_back(std::move(*u));
    }
    return users;
}

// Counts whole records only; a partial tail is not included.
int UsersFile::count() {
    std::vector<RawRecord> raw;
    return readRaw(raw) ? int(raw.size()) : -1;
}

// Converts the library's text to a string, giving an empty string when the library returns no
// text.
std::string UsersFile::CipherProblem() {
    const char* text = ::CipherProblem();
    return text ? std::string(text) : std::string();
}

// Const and does not touch error_; the whole outcome is in the returned Check.
UsersFile::Check UsersFile::check(std::string_view name, std::string_view password) const {
    Check result;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Distinguishes a missing file from one that exists but cannot be opened, since each has
        // its own File value.
        result.file = errno == ENOENT ? Check::File::Missing : Check::File::Unreadable;
        return result;
    }
    // Only the users the administration shows and manages log in: the first
    // kMaxRecords records, and of them those that decipher to a user.
    for (int index = 0; index < kMaxRecords; ++index) {
        RawRecord stored;
        std::size_t got = 0;
        // A file ending early leaves nameOK false with file still Read, the same as an unknown
        // name.
        if (!readFully(fd.get(), stored.data(), stored.size(), &got) || got < stored.size())
            return result; // a short or failed read: not found
        // A copy is deciphered so that decode can later work from the untouched stored bytes.
        RawRecord r = stored;
        if (!crypt(r.data() + kRightsOffset, kRightsSize, false) ||
            !crypt(r.data() + kNameOffset, kNameSize, false) ||
            !crypt(r.data() + kPasswordOffset, kPasswordSize, false)) {
            // A cipher failure is reported as CipherFailed only when the library names a key
            // problem; otherwise the result reads as "not found".
            if (!CipherProblem().empty())
                result.file = Check::File::CipherFailed;
            return result;
        }
        // Records that do not decipher to a plausible user are skipped, so a record written with
        // another pass phrase can never match by chance.
        if (!plausible(r) || !fieldEquals(r.data() + kNameOffset, kNameSize, name))
            continue;
        // The first record with the name decides, whatever later ones hold.
        result.nameOK = true;
        if (!fieldEquals(r.data() + kPasswordOffset, kPasswordSize, password))
            return result;
        // All fields are deciphered only after the password matches.
        auto user = decode(stored);
        if (!user)
            return result;
        result.passwordOK = true;
        result.user = std::move(*user);
        return result;
    }
    return result;
}

namespace {

// A text field as written: characters, then zero bytes to its end.
bool plausibleText(const std::uint8_t* field, std::size_t size, bool mayBeEmpty) {
    // Each byte before the first zero must be printable: at least 0x20 and not 0x7F. CP1251
    // letters from 0x80 upward pass.
    std::size_t n = 0;
    while (n < size && field[n] != 0) {
        if (field[n] < 0x20 || field[n] == 0x7F)
            return false;
        ++n;
    }
    // Every byte after the text must be zero. For example, "ab", a zero, then "c" is rejected.
    for (std::size_t i = n; i < size; ++i)
        if (field[i] != 0)
            return false;
    // A name must have at least one character; a password may be empty.
    return mayBeEmpty || n > 0;
}

} // namespace

// Rights with a bit outside All are rejected; for example, 0x0200 fails.
bool UsersFile::plausible(const RawRecord& r) {
    return (getWord(r.data() + kRightsOffset) & ~rights::All) == 0 &&
           plausibleText(r.data() + kNameOffset, kNameSize, false) &&
           plausibleText(r.data() + kPasswordOffset, kPasswordSize, true);
}

// Deciphers only the three fields that plausible reads, on a copy.
bool UsersFile::readable(const RawRecord& stored) {
    RawRecord r = stored;
    return crypt(r.data() + kRightsOffset, kRightsSize, false) &&
           crypt(r.data() + kNameOffset, kNameSize, false) &&
           crypt(r.data() + kPasswordOffset, kPasswordSize, false) && plausible(r);
}

int UsersFile::Listing::unreadable() const {
    // Counts the entries that did not decipher to a user.
    return int(std::count(users.begin(), users.end(), std::nullopt));
}

std::optional<UsersFile::Listing> UsersFile::list() {
    std::vector<RawRecord> raw;
    if (!readRaw(raw))
        return std::nullopt;
    Listing listing;
    listing.records = int(raw.size());
    // With 260 whole records, only 255 are listed, and pastLimit() reports 5.
    const std::size_t shown = std::min(raw.size(), std::size_t(kMaxRecords));
    listing.users.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (!readable(raw[i])) {
            // A missing cipher key fails the whole listing, so that no record is reported as
            // unreadable merely because the key is absent.
            if (!CipherProblem().empty()) {
                fail("Ошибка шифрования");
                return std::nullopt;
            }
            listing.users.emplace_back(std::nullopt);
            continue;
        }
        auto user = decode(raw[i]);
        if (!user) {
            fail("Ошибка шифрования");
            return std::nullopt;
        }
        listing.users.emplace_back(std::move(*user));
    }
    return listing;
}

std::string UsersFile::unusedRecordsNote(const Listing& listing) {
    std::string note;
    // When entries 2 and 5 are empty, indexes becomes "2, 5"; the word before the list is singular
    // when n is 1.
    if (const int n = listing.unreadable(); n > 0) {
        std::string indexes;
        for (std::size_t i = 0; i < listing.users.size(); ++i)
            if (!listing.users[i])
                indexes += (indexes.empty() ? "" : ", ") + std::to_string(i);
        note = "Записей, которые не расшифровываются в пользователя (записаны с другой "
               "фразой шифра или повреждены): " +
               std::to_string(n) + " (" + (n == 1 ? "запись " : "записи ") + indexes +
               "); они не изменяются и не служат для входа";
    }
    // The two parts are joined by ". " when both are present.
    if (const int n = listing.pastLimit(); n > 0) {
        if (!note.empty())
            note += ". ";
        note += "В файле " + std::to_string(listing.records) +
                " записей, больше, чем может быть пользователей (" + std::to_string(kMaxRecords) +
                "): последние " + std::to_string(n) + " не показываются и не служат для входа";
    }
    return note;
}

// Gives one line per kind of unused record, counted without indexes.
std::vector<std::string> UsersFile::unusedRecordsLog(const Listing& listing) {
    std::vector<std::string> lines;
    if (const int n = listing.unreadable(); n > 0)
        lines.push_back("Нечитаемых записей в файле пользователей: " + std::to_string(n));
    if (const int n = listing.pastLimit(); n > 0)
        lines.push_back("Записей сверх " + std::to_string(kMaxRecords) +
                        " в файле пользователей: " + std::to_string(n));
    return lines;
}

std::string UsersFile::passPhraseProblem() const {
    // With no cipher key, nothing can be deciphered; that case is left to the login's CipherFailed
    // result.
    if (!CipherProblem().empty())
        return {};
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return {}; // a missing or unreadable file is told at the login, as it was
    int records = 0;
    // Reads every whole record, including those past kMaxRecords.
    for (;;) {
        RawRecord r;
        std::size_t got = 0;
        if (!readFully(fd.get(), r.data(), r.size(), &got) || got < r.size())
            break;
        ++records;
        if (!crypt(r.data() + kRightsOffset, kRightsSize, false) ||
            !crypt(r.data() + kNameOffset, kNameSize, false) ||
            !crypt(r.data() + kPasswordOffset, kPasswordSize, false))
            return {};
        // One plausible record is enough to show that the pass phrase matches the file.
        if (plausible(r))
            return {};
    }
    // An empty file, or one holding only a partial record, is not a pass phrase problem.
    if (records == 0)
        return {};
    return "Файл пользователей " + path_ +
           " не читается с этой фразой шифра: ни одна его запись не расшифровывается. Он "
           "записан с другой фразой, и никакой пароль к нему не подойдёт (" +
           std::string(::PassPhraseSource()) + ")";
}

bool UsersFile::writeAt(std::size_t offset, const std::uint8_t* data, std::size_t size) {
    // No O_CREAT, so only an existing file is written to.
    Fd fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail("Не удалось открыть " + path_ + ": " + systemErrorText(errno));
    if (!writeFully(fd.get(), data, size, off_t(offset)))
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    // fsync makes the data reach the disk before success is reported.
    if (::fsync(fd.get()) != 0)
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    error_.clear();
    return true;
}

bool UsersFile::createWithAdministrator(const TUserRecord& administrator) {
    std::string why;
    auto raw = encode(administrator, &why);
    if (!raw)
        return fail(why);
    // The passwords must not be readable by other accounts of the machine.
    Fd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // O_EXCL makes creation fail when the file already exists, so an existing users file is never
    // overwritten.
    if (fd.get() < 0)
        return fail("Не удалось создать " + path_ + ": " + systemErrorText(errno));
    // A file that could not be fully written is removed, so it cannot later block creation with
    // O_EXCL.
    if (!writeFully(fd.get(), raw->data(), raw->size(), 0) || ::fsync(fd.get()) != 0) {
        ::unlink(path_.c_str());
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    }
    error_.clear();
    return true;
}

bool UsersFile::append(const TUserRecord& user) {
    // count() has already set error_ when it returns -1.
    const int n = count();
    if (n < 0)
        return false;
    // When the file already holds 255 records, no further record is added.
    if (n >= kMaxRecords)
        return fail(kTooManyUsers);
    std::string why;
    auto raw = encode(user, &why);
    if (!raw)
        return fail(why);
    // After the last whole record: a partial tail, which no reader sees, is overwritten.
    if (!writeAt(std::size_t(n) * kRecordSize, raw->data(), raw->size()))
        return false;
    // With n equal to 3, the record goes at byte 606 and the file is cut to 808 bytes, dropping
    // any remaining tail bytes past the new record.
    if (::truncate(path_.c_str(), off_t((std::size_t(n) + 1) * kRecordSize)) != 0)
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    return true;
}

bool UsersFile::overwrite(int index, const TUserRecord& user) {
    const int n = count();
    if (n < 0)
        return false;
    // The index is checked against the file's whole records, not against kMaxRecords.
    if (index < 0 || index >= n)
        return fail("Нет записи " + std::to_string(index));
    std::string why;
    auto raw = encode(user, &why);
    if (!raw)
        return fail(why);
    return writeAt(std::size_t(index) * kRecordSize, raw->data(), raw->size());
}

bool UsersFile::rename(int index, std::string_view name) {
    const int n = count();
    if (n < 0)
        return false;
    if (index < 0 || index >= n)
        return fail("Нет записи " + std::to_string(index));
    auto cp = toCp1251(name);
    if (!cp || cp->size() > kNameSize || cp->find('\0') != std::string::npos)
        return fail("Имя не помещается в своё поле");
    // The name is zero-padded to the full 20 bytes before enciphering, as encode does.
    std::array<std::uint8_t, kNameSize> field{};
    std::memcpy(field.data(), cp->data(), cp->size());
    if (!crypt(field.data(), field.size(), true))
        return fail("Ошибка шифрования");
    // For index 2, the 20 bytes are written at 2 × 202 + 4 = 408.
    return writeAt(std::size_t(index) * kRecordSize + kNameOffset, field.data(), field.size());
}

bool UsersFile::remove(int index) {
    std::vector<RawRecord> raw;
    if (!readRaw(raw))
        return false;
    // Checked before the range, so index 0 is always refused with this reason.
    if (index == 0)
        return fail("Встроенного администратора удалить нельзя");
    if (index < 0 || std::size_t(index) >= raw.size())
        return fail("Нет записи " + std::to_string(index));
    // Later records move one place down. A partial tail, which readRaw did not return, is not kept
    // in the new file.
    raw.erase(raw.begin() + index);
    std::string bytes;
    bytes.reserve(raw.size() * kRecordSize);
    for (const auto& r : raw)
        bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    return replaceWith(bytes);
}

namespace {

// Falls back to the numeric id when no account name is found; groupName does the same for groups.
std::string ownerName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid))
        return pw->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    if (const group* gr = ::getgrgid(gid))
        return gr->gr_name;
    return std::to_string(gid);
}

} // namespace

bool UsersFile::replaceWith(const std::string& bytes) {
    // A new file renamed over the old one, so that a failure leaves the old file whole.
    // The accounts that log in read the file as its owner or group: the new file takes
    // the old one's owner, group and mode before it takes its place.
    paths::removeStaleTemporaries(path_);
    // The old file's owner, group and mode are read here to be copied onto the new file.
    struct stat old {};
    if (::stat(path_.c_str(), &old) != 0)
        return fail("Не удалось открыть " + path_ + ": " + systemErrorText(errno));
    const std::string tmp = paths::temporaryPathFor(path_);
    // Created private and exclusive; the old file's mode is applied only after the owner and group
    // have been set.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    // Closes and removes the temporary file, then records the reason, so a failure leaves only the
    // old file in place.
    const auto discard = [&](std::string why) {
        ::close(fd.release());
        ::unlink(tmp.c_str());
        return fail(std::move(why));
    };
    // Only the permission bits, 07777, are copied; the file-type bits of st_mode are dropped.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 ||
        ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
        char mode[8];
        // A mode of 0640 prints as "0640".
        std::snprintf(mode, sizeof mode, "%04o", unsigned(old.st_mode & 07777));
        return discard("Файл " + path_ + " принадлежит пользователю " + ownerName(old.st_uid) +
                       " и группе " + groupName(old.st_gid) + " (права " + mode +
                       "); эта учётная запись не может дать их новому файлу (" +
                       systemErrorText(errno) +
                       "), поэтому файл не переписан. Удалите пользователя от имени " +
                       ownerName(old.st_uid) + " или root");
    }
    if (!writeFully(fd.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                    0) ||
        ::fsync(fd.get()) != 0)
        return discard("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    // The temporary file is closed before the rename. errno is saved because unlink may change it
    // before the message is built.
    if (::close(fd.release()) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(saved));
    }
    // The old file is replaced only after the new one has been written, synced and closed.
    if (!paths::replaceWithTemporary(tmp, path_))
        return fail("Не удалось записать " + path_ + ": " + systemErrorText(errno));
    error_.clear();
    return true;
}

} // namespace zelan
