#pragma once
// The users file: product name + "Users.dat" in the program folder, a plain sequence of
// 202-byte records, every field enciphered by itself through libzelanutil. The users
// administration program writes it; the logins of the main program and of the log
// viewer read it. This is the one place of its format.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

// TUserRights: a set of bits.
using TUserRights = std::uint16_t;
namespace rights {
inline constexpr TUserRights Administrator = 0x0001;
inline constexpr TUserRights PasswordChange = 0x0002;
inline constexpr TUserRights InterfaceChange = 0x0004;
inline constexpr TUserRights StartNotification = 0x0008;
inline constexpr TUserRights BaseChange = 0x0010;
inline constexpr TUserRights LineParamsChange = 0x0020;
inline constexpr TUserRights ReportViewing = 0x0040;
inline constexpr TUserRights GroupsChange = 0x0080;
inline constexpr TUserRights NotifyParamsChange = 0x0100;
inline constexpr TUserRights All = 0x01FF;     // what the administrator box checks
inline constexpr TUserRights NewUser = 0x008E; // a user the administration creates

struct Caption {
    TUserRights bit;
    const char* text;
};
// The nine rights in bit order with their captions in the users administration.
extern const std::array<Caption, 9> kCaptions;
} // namespace rights

// One users file record, deciphered; texts in UTF-8.
struct TUserRecord {
    TUserRights Rights = 0;
    std::string Name;        // login name, at most 20 characters
    std::string FullName;    // at most 50
    std::string Description; // at most 100
    std::string Password;    // at most 20
    std::uint16_t ValueA = 0;
    std::uint16_t ValueB = 0;

    bool operator==(const TUserRecord&) const = default;
};

class UsersFile {
public:
    static constexpr std::size_t kRecordSize = 202;
    static constexpr int kMaxRecords = 255; // a record's index is one byte
    static constexpr std::size_t kRightsOffset = 0, kRightsSize = 2;
    static constexpr std::size_t kNameOffset = 4, kNameSize = 20;
    static constexpr std::size_t kFullNameOffset = 24, kFullNameSize = 50;
    static constexpr std::size_t kDescriptionOffset = 74, kDescriptionSize = 100;
    static constexpr std::size_t kPasswordOffset = 174, kPasswordSize = 20;
    static constexpr std::size_t kValueAOffset = 194, kValueBOffset = 196;
    static constexpr char kTooManyUsers[] = "Максимальное количество пользователей - 255";

    using RawRecord = std::array<std::uint8_t, kRecordSize>;

    // product name + "Users.dat"
    static std::string fileName(std::string_view productName);
    // The file in `programDir` in whatever letter case it exists, else the new name.
    static std::string pathIn(std::string_view programDir, std::string_view productName);

    explicit UsersFile(std::string path);
    const std::string& path() const { return path_; }
    bool exists() const;
    // Why the last operation failed (empty after a success).
    const std::string& error() const { return error_; }

    // Enciphers every field by itself. Nothing when a text is too long for its field or
    // holds a character that CP1251 lacks, or the cipher fails.
    static std::optional<RawRecord> encode(const TUserRecord& user, std::string* why = nullptr);
    // Deciphers every field of a stored record.
    static std::optional<TUserRecord> decode(const RawRecord& raw);

    // Every whole record, deciphered; nothing when the file cannot be read.
    std::optional<std::vector<TUserRecord>> readAll();
    // Number of whole records; -1 when the file cannot be read.
    int count();

    // What the programs may use of the file: its first kMaxRecords records, each
    // deciphered, or nothing where a record does not decipher to a user (written with
    // another pass phrase, or damaged). Such a record is never rewritten, and no login
    // uses it; nor any record past the limit.
    struct Listing {
        std::vector<std::optional<TUserRecord>> users;
        int records = 0; // every whole record of the file, past the limit too
        int unreadable() const;
        int pastLimit() const { return records > kMaxRecords ? records - kMaxRecords : 0; }
    };
    std::optional<Listing> list();
    // Empty, or what to tell of records the file holds and no program uses: past the
    // limit, or not deciphering to a user (counted, with their indexes).
    static std::string unusedRecordsNote(const Listing& listing);
    // The same counts as event log lines (each short enough for the log).
    static std::vector<std::string> unusedRecordsLog(const Listing& listing);

    // The login's check: the first record whose name equals `name` decides.
    struct Check {
        // CipherFailed: the key of the users file cipher is not prepared (its setting
        // is wrong; CipherProblem() says which).
        enum class File { Read, Missing, Unreadable, CipherFailed } file = File::Read;
        bool nameOK = false;
        bool passwordOK = false;
        TUserRecord user; // filled only when both are OK
    };
    Check check(std::string_view name, std::string_view password) const;
    // The cipher library's reason why its key is not prepared; empty when it is.
    static std::string CipherProblem();
    // Empty, or what to tell when the file holds records but none of them deciphers to
    // a user (a name, a password and rights as the users administration writes them):
    // the file was written with another pass phrase than the one set here, and no
    // password can work. Names the file and where the phrase is set.
    std::string passPhraseProblem() const;
    // Whether a deciphered record holds what the users administration writes.
    static bool plausible(const RawRecord& deciphered);
    // Whether a stored record deciphers to such a record.
    static bool readable(const RawRecord& stored);

    // Writing (the users administration only). Each returns false with error() set.
    // First use: makes the file, readable by its owner only, with record 0 the
    // administrator; refused when the file exists.
    bool createWithAdministrator(const TUserRecord& administrator);
    bool append(const TUserRecord& user);
    bool overwrite(int index, const TUserRecord& user);
    // Rewrites only the 20 name bytes of record `index`.
    bool rename(int index, std::string_view name);
    // Moves the later records one place down; record 0 cannot be deleted. The new file
    // takes the old one's owner, group and mode; when the running account may not give
    // it them, nothing is written and error() says why.
    bool remove(int index);

    // Compares a stored name or password field (deciphered, zero-padded or filling all
    // 20 bytes) with a typed text, exactly. A text that does not fit never matches.
    static bool fieldEquals(const std::uint8_t* field, std::size_t size, std::string_view typed);

private:
    bool readRaw(std::vector<RawRecord>& records, std::string* tail = nullptr);
    bool writeAt(std::size_t offset, const std::uint8_t* data, std::size_t size);
    bool replaceWith(const std::string& bytes);
    bool fail(std::string why);

    std::string path_;
    std::string error_;
};

} // namespace zelan
