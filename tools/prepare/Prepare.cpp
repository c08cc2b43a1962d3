/*
 * Turns a command line into prepared files. Run picks the command and parse splits its arguments
 * into positionals, valued options and flags. The command function then checks them with number
 * and numberOption and calls one of the public writers. Each writer wraps an engine class
 * (subscriber table, group file, scheme, users file, speech object) and reports through fail,
 * which fills the optional reason and gives false. Exit codes keep one rule: 2 for a wrong command
 * line with the usage on err, 1 for a failed write, 0 for success.
 */
#include "Prepare.h"

#include "import/ImportReader.h"
#include "import/Importer.h"
#include "speech/TextToSpeech.h"
#include "subscribers/JDXTable.h"
#include "subscribers/UserGroup.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"

#include <Paths.h>
#include <Version.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <string_view>

namespace zelan::prepare {

// First and last names cycle independently through lists of 8 and 7, so a name pair repeats only
// every 56 subscribers. For i = 2 the item has ID firstId + 2 and FIO "Сидорова Анна", since a
// female first name adds "а" to the last name. It also gets TLF "5550102" and comment "Смена 3".
std::vector<TUserListItem> SampleSubscribers(int count, int firstId) {
    struct First {
        const char* name;
        bool female;
    };
    static constexpr std::array<First, 8> firsts{{{"Иван", false},
                                                  {"Пётр", false},
                                                  {"Анна", true},
                                                  {"Мария", true},
                                                  {"Сергей", false},
                                                  {"Ольга", true},
                                                  {"Алексей", false},
                                                  {"Елена", true}}};
    static constexpr std::array<const char*, 7> lasts{"Иванов",  "Петров", "Сидоров", "Кузнецов",
                                                      "Смирнов", "Попов",  "Соколов"};
    std::vector<TUserListItem> items;
    // A negative count reserves nothing and the loop does not run, so the result is an empty list.
    items.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const First& first = firsts[static_cast<std::size_t>(i) % firsts.size()];
        TUserListItem item;
        item.ID = firstId + i;
        item.FIO = std::string(lasts[static_cast<std::size_t>(i) % lasts.size()]) +
                   (first.female ? "а " : " ") + first.name;
        // From i = 900 on, 100 + i has four digits and the number grows by one, e.g. "55501000".
        item.TLF = "5550" + std::to_string(100 + i);
        item.Comment = "Смена " + std::to_string(i % 3 + 1);
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

// The reason is stored only when the caller gave a place for it. The result is always false, so
// callers can return it directly.
bool fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

// A new table at `path` holding `items`.
bool fillTable(const std::string& path, const std::vector<TUserListItem>& items, std::string* why) {
    {
        // The creating table object lives in its own scope, so it is destroyed before TUserList
        // opens the same file.
        TJDXTable fresh;
        const std::filesystem::path p(path);
        fresh.FilePath = p.parent_path().string();
        fresh.FileName = p.filename().string();
        if (fresh.CreateTable(TUserList::FixedDefinitions()) != 0)
            return fail(why, "cannot create " + path);
    }
    TUserList list(path);
    // A table that opened read-only, or did not open at all, cannot take records, so this is
    // checked before any AddItem. An early return leaves the partly filled file for
    // WriteSubscribers to remove.
    if (!list.Table().Active() || list.Table().ReadOnly())
        return fail(why, "cannot open " + path + " for writing");
    // One write for many records instead of one a record.
    list.Table().SetBufferedAppends(true);
    for (const TUserListItem& item : items) {
        if (list.AddItem(item) < 0)
            return fail(why, "cannot write subscriber " + std::to_string(item.ID) + " to " + path);
    }
    // With buffered appends the records are written out by Sync, so its failure is a failed write
    // even when every AddItem succeeded.
    if (!list.Table().Sync())
        return fail(why, "cannot write " + path);
    return true;
}

} // namespace

bool WriteSubscribers(const std::string& tablePath, const std::vector<TUserListItem>& items,
                      std::string* why) {
    // A fresh table, so a second preparation of the same folder does not add to the first.
    // It is filled beside the old one and renamed over it: a kill part-way leaves the old
    // table whole.
    paths::removeStaleTemporaries(tablePath);
    const std::string temporary = paths::temporaryPathFor(tablePath);
    // On a failed fill the temporary is removed and any error of that removal is ignored. The
    // reason already set by fillTable stays in why.
    if (!fillTable(temporary, items, why)) {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        return false;
    }
    if (!paths::replaceWithTemporary(temporary, tablePath))
        return fail(why, "cannot write " + tablePath + ": " + std::strerror(errno));
    return true;
}

// The engine's error text is appended after a colon only when it gave one, e.g. "cannot write
// g.lst: <error>" or just "cannot write g.lst".
bool WriteGroup(const std::string& groupPath, const std::vector<int>& ids, std::string* why) {
    std::string error;
    if (!TUserGroup::WriteIds(groupPath, ids, &error))
        return fail(why, "cannot write " + groupPath + (error.empty() ? "" : ": " + error));
    return true;
}

bool WriteScheme(const std::string& schemePath, const TNotifyScheme& scheme, std::string* why) {
    // Any result other than None becomes the scheme path followed by that error's text in the
    // loaded language.
    const TSchemeError error = scheme.Save(schemePath);
    if (error != TSchemeError::None)
        return fail(why, schemePath + ": " + SchemeErrorText(error, texts()));
    return true;
}

// There are three cases. With no file, the user becomes the first record through
// createWithAdministrator. With a readable listing, the same-named user is overwritten at its
// index, or the user is appended when there is none. With an unreadable listing, ok stays false.
bool WriteUser(const std::string& usersPath, const TUserRecord& user, std::string* why) {
    UsersFile file(usersPath);
    bool ok = false;
    if (!file.exists()) {
        ok = file.createWithAdministrator(user);
    } else if (auto listing = file.list()) {
        // The users the administration shows: a record past its limit, or one that does
        // not decipher, is never taken for the user.
        int index = -1;
        // The loop stops at the first match, so with duplicate names only the earliest record is
        // replaced. Empty entries of the listing are skipped.
        for (std::size_t i = 0; i < listing->users.size() && index < 0; ++i) {
            if (listing->users[i] && listing->users[i]->Name == user.Name)
                index = static_cast<int>(i);
        }
        ok = index >= 0 ? file.overwrite(index, user) : file.append(user);
    }
    // When the file gave no error text, the failure is taken to be an unreadable listing.
    if (!ok)
        return fail(why, file.error().empty() ? "cannot read " + usersPath : file.error());
    return true;
}

bool SpeakToWave(const std::string& text, const std::string& wavePath, int engine, int speed,
                 int pitch, std::string* why) {
    TTextToSpeech tts;
    std::string failure;
    // There are two failure paths. A call that refuses at once leaves its reason in LastError. A
    // failure during speaking arrives through this handler and is only looked at after WaitIdle.
    tts.SetFinishedHandler([&failure](const TTextToSpeech::Finished& f) {
        if (!f.Ok)
            failure = f.Why; // read after WaitIdle, which orders it
    });
    if (!tts.SelectEngine(engine))
        return fail(why, "engine " + std::to_string(engine) + ": " + tts.LastError);
    // A negative speed or pitch leaves the engine's own setting. When called from speak, any other
    // value has already been checked against the engine's range, so the casts do not wrap.
    if (speed >= 0)
        tts.SetSpeed(static_cast<std::uint32_t>(speed));
    if (pitch >= 0)
        tts.SetPitch(static_cast<std::uint16_t>(pitch));
    if (!tts.SpeakToFile(text, wavePath))
        return fail(why, tts.LastError);
    tts.WaitIdle();
    if (!failure.empty())
        return fail(why, failure);
    return true;
}

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  zelan-prepare -h | --help | --version\n"
    "      prints this text, or the version, and exits\n"
    "  zelan-prepare subscribers <table.dbf> <count> [--first-id N] [--group <file.lst>]\n"
    "      a new subscriber table of <count> sample subscribers; --group also writes\n"
    "      a group file holding all of them\n"
    "  zelan-prepare scheme <file.sch> --wave <file.wav> [--attempts 1..100]\n"
    "      [--pause 0..240] [--group NAME]... [--sort FIELD] [--time-limit 0..300]\n"
    "      a notification scheme (pause and time limit in minutes, 0 = none)\n"
    "  zelan-prepare user <users file> <name> <rights>\n"
    "      (--password-stdin | --password-env VAR | --no-password)\n"
    "      [--full-name TEXT] [--description TEXT]\n"
    "      adds the user, or replaces the user of that name; rights: \"all\" or a\n"
    "      number of right bits (0x1FF = all); the password is the first line of the\n"
    "      standard input or the value of the environment variable VAR (never an\n"
    "      argument: other accounts can read a command line) and is never empty;\n"
    "      --no-password makes the user of the automatic login, who has none\n"
    "  zelan-prepare import <file> <table.dbf> --format excel|win|dos|csv\n"
    "      [--separator space|tab|TEXT] [--no-repeated-separator]\n"
    "      appends the rows of a workbook (.xlsx, .xls) or a text file as subscribers\n"
    "      with new IDs (the table is created when missing); the separator of texts\n"
    "      is a tab and repeated separators count as one unless told otherwise\n"
    "  zelan-prepare speak <text> <out.wav> [--engine N] [--speed 80..450] [--pitch 0..100]\n"
    "      speaks the text into a message wave (PCM, mono, 16000 Hz, 16 bits) through\n"
    "      the program's speech engine; engine 0 is Russian\n";

// A whole decimal (or 0x hexadecimal) number within the limits.
std::optional<int> number(std::string_view text, int min, int max) {
    int base = 10;
    // A 0x prefix is taken only when something follows it. So "0x" alone is parsed in base 10 and
    // fails at the x, while "0x1FF" gives 511.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // An empty text, a leading plus sign, trailing characters such as "12a", or a value beyond int
    // all fail here, as does a value outside min..max. "-5" passes when min allows it.
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

// The positional arguments and the options ("--name value", repeatable) of a command.
struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags; // options without a value
    std::string error;

    // The whole list is walked so that the last occurrence wins: "--pause 5 --pause 10" gives
    // "10". The pointer refers into options and stays valid while this Parsed lives.
    const std::string* last(std::string_view name) const {
        const std::string* found = nullptr;
        for (const auto& [key, value] : options) {
            if (key == name)
                found = &value;
        }
        return found;
    }
    bool has(std::string_view flag) const {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
};

// args[0] is the command and is skipped. A "--name" in knownFlags is a flag, and a flag match is
// tried first. A name in known takes the next argument as its value, even one starting with "--".
// Any other "--name" stops parsing with an error. A bare "--" or "-x" is positional, because the
// test needs more than two characters.
Parsed parse(const std::vector<std::string>& args, const std::vector<std::string_view>& known,
             const std::vector<std::string_view>& knownFlags = {}) {
    Parsed p;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.starts_with("--")) {
            const std::string name = a.substr(2);
            if (std::find(knownFlags.begin(), knownFlags.end(), name) != knownFlags.end()) {
                p.flags.push_back(name);
                continue;
            }
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                p.error = "unknown option " + a;
                return p;
            }
            if (i + 1 >= args.size()) {
                p.error = a + " needs a value";
                return p;
            }
            p.options.emplace_back(name, args[++i]);
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

// An option's number, or `def` when the option is absent; nullopt when it is malformed.
std::optional<int> numberOption(const Parsed& p, std::string_view name, int def, int min, int max,
                                std::string& error) {
    // A malformed value writes its message to error. Several calls may share one error string, so
    // the message of the last failing option is the one shown.
    const std::string* text = p.last(name);
    if (!text)
        return def;
    auto v = number(*text, min, max);
    if (!v)
        error = "--" + std::string(name) + " must be a number from " + std::to_string(min) +
                " to " + std::to_string(max);
    return v;
}

int subscribers(const Parsed& p, std::istream&, std::ostream& out, std::ostream& err) {
    // Both a table and a count are required. --first-id defaults to 2, and when both numbers are
    // wrong the count's message is shown.
    if (p.positional.size() != 2) {
        err << "subscribers: a table and a count are needed\n" << kUsage;
        return 2;
    }
    const auto count = number(p.positional[1], 0, 1000000);
    std::string error;
    const auto firstId = numberOption(p, "first-id", 2, 1, 1000000000, error);
    if (!count || !firstId) {
        err << "subscribers: " << (count ? error : "the count must be a number from 0 to 1000000")
            << '\n'
            << kUsage;
        return 2;
    }
    const auto items = SampleSubscribers(*count, *firstId);
    std::string why;
    if (!WriteSubscribers(p.positional[0], items, &why)) {
        err << "subscribers: " << why << '\n';
        return 1;
    }
    out << p.positional[0] << ": " << items.size() << " subscribers\n";
    // The group is written only after the table succeeded and holds every generated ID in order.
    // If writing the group fails, the result is 1 with the table already replaced.
    if (const std::string* group = p.last("group")) {
        std::vector<int> ids;
        ids.reserve(items.size());
        for (const TUserListItem& item : items)
            ids.push_back(item.ID);
        if (!WriteGroup(*group, ids, &why)) {
            err << "subscribers: " << why << '\n';
            return 1;
        }
        out << *group << ": " << ids.size() << " subscribers\n";
    }
    return 0;
}

int scheme(const Parsed& p, std::istream&, std::ostream& out, std::ostream& err) {
    const std::string* wave = p.last("wave");
    if (p.positional.size() != 1 || !wave) {
        err << "scheme: a scheme file and --wave are needed\n" << kUsage;
        return 2;
    }
    TNotifyScheme s;
    s.WaveFile = *wave;
    std::string error;
    // Attempts default to 5, and pause and time limit to 0. The three checks share one error
    // string, so one message is reported even when several are wrong.
    const auto attempts = numberOption(p, "attempts", 5, 1, 100, error);
    const auto pause = numberOption(p, "pause", 0, 0, 240, error);
    const auto limit = numberOption(p, "time-limit", 0, 0, kTimeLimitMaxMinutes, error);
    if (!attempts || !pause || !limit) {
        err << "scheme: " << error << '\n' << kUsage;
        return 2;
    }
    s.Attempts = *attempts;
    s.Pause = *pause;
    s.TimeLimit = *limit;
    // Every --group occurrence is kept, in order. --sort and the numeric options take only their
    // last occurrence.
    for (const auto& [key, value] : p.options) {
        if (key == "group")
            s.Groups.push_back(value);
    }
    if (const std::string* sort = p.last("sort"))
        s.SortField = *sort;
    std::string why;
    if (!WriteScheme(p.positional[0], s, &why)) {
        err << "scheme: " << why << '\n';
        return 1;
    }
    out << p.positional[0] << ": " << s.Groups.size() << " groups, " << s.Attempts << " attempts\n";
    return 0;
}

// The password from the first line of `in` (without its line end) or from the named
// environment variable; nullopt with the reason in `error`.
std::optional<std::string> givenPassword(const Parsed& p, std::istream& in, std::string& error) {
    // --password-env is used first, and the variable's value is taken as it is, with no line end
    // stripped. Otherwise one line is read. An input that ends at once gives an empty line, which
    // password refuses. Only a stream error (bad) counts as unreadable.
    if (const std::string* fromEnv = p.last("password-env")) {
        const char* value = std::getenv(fromEnv->c_str());
        if (!value) {
            error = "the environment variable " + *fromEnv + " is not set";
            return std::nullopt;
        }
        return std::string(value);
    }
    std::string line;
    std::getline(in, line);
    if (in.bad()) {
        error = "cannot read the password from the standard input";
        return std::nullopt;
    }
    // A trailing carriage return is dropped, so a password ending in CRLF matches one ending in
    // LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The password from the first line of `in` (without its line end) or from the named
// environment variable, never empty, as the users administration asks of a new user;
// empty only when asked for by --no-password (the automatic login's user). nullopt
// with the reason in `error`.
std::optional<std::string> password(const Parsed& p, std::istream& in, std::string& error) {
    // Exactly one way must be given. None, or e.g. --password-stdin with --password-env X, is
    // refused. A repeated flag or variable option still counts once.
    const int ways = int(p.has("password-stdin")) + int(p.last("password-env") != nullptr) +
                     int(p.has("no-password"));
    if (ways != 1) {
        error = "give the password either with --password-stdin or with --password-env VAR, "
                "or --no-password";
        return std::nullopt;
    }
    if (p.has("no-password"))
        return std::string();
    auto secret = givenPassword(p, in, error);
    // An empty value from the variable or the input is refused, so only --no-password yields an
    // empty password.
    if (secret && secret->empty()) {
        error = "Пароль не может быть пустым! (--no-password makes a user without one)";
        return std::nullopt;
    }
    return secret;
}

int user(const Parsed& p, std::istream& in, std::ostream& out, std::ostream& err) {
    if (p.positional.size() != 3) {
        err << "user: a users file, a name and rights are needed\n" << kUsage;
        return 2;
    }
    const std::string& rightsText = p.positional[2];
    // "all" gives rights::All. Otherwise a decimal or 0x hexadecimal number is checked against
    // 0..rights::All.
    const auto rights =
        rightsText == "all" ? std::optional<int>(rights::All) : number(rightsText, 0, rights::All);
    if (!rights) {
        err << "user: rights must be \"all\" or a number from 0 to 0x1FF\n" << kUsage;
        return 2;
    }
    std::string error;
    // The password is read only once the rights check has passed, so a wrong rights argument never
    // consumes the standard input.
    const auto secret = password(p, in, error);
    if (!secret) {
        err << "user: " << error << '\n' << kUsage;
        return 2;
    }
    TUserRecord u;
    u.Name = p.positional[1];
    u.Password = *secret;
    u.Rights = static_cast<TUserRights>(*rights);
    if (const std::string* full = p.last("full-name"))
        u.FullName = *full;
    if (const std::string* description = p.last("description"))
        u.Description = *description;
    std::string why;
    if (!WriteUser(p.positional[0], u, &why)) {
        err << "user: " << why << '\n';
        return 1;
    }
    out << p.positional[0] << ": user " << u.Name << '\n';
    return 0;
}

int importFile(const Parsed& p, std::istream&, std::ostream& out, std::ostream& err) {
    if (p.positional.size() != 2) {
        err << "import: a file and a table are needed\n" << kUsage;
        return 2;
    }
    const std::string* format = p.last("format");
    static const std::array<std::pair<std::string_view, TImportFormat>, 4> kFormats = {{
        {"excel", TImportFormat::Excel},
        {"win", TImportFormat::WinText},
        {"dos", TImportFormat::DosText},
        {"csv", TImportFormat::Csv},
    }};
    // A missing --format matches nothing, because the lambda tests format before comparing, so it
    // is reported as a wrong format.
    const auto kind = std::find_if(kFormats.begin(), kFormats.end(),
                                   [&](const auto& f) { return format && f.first == *format; });
    if (kind == kFormats.end()) {
        err << "import: --format must be excel, win, dos or csv\n" << kUsage;
        return 2;
    }
    TTextImportOptions options;
    if (const std::string* sep = p.last("separator"))
        options.separator = *sep == "space" ? " " : *sep == "tab" ? "\t" : *sep;
    options.repeatedSeparator = !p.has("no-repeated-separator");
    // The source file is checked before the table is opened.
    if (!std::filesystem::exists(p.positional[0])) {
        err << "import: " << p.positional[0] << ": " << texts().zelan.textSpecifiedFileNotFound
            << '\n';
        return 1;
    }
    TUserList list(p.positional[1]);
    auto reader = MakeImportReader(kind->second, options);
    const TImportResult r = ImportSubscribers(list, *reader, p.positional[0]);
    if (!r.ok) {
        // A failed import still reports how many subscribers were added before it stopped.
        err << "import: " << r.why << " (" << r.added << " subscribers added)\n";
        return 1;
    }
    out << p.positional[1] << ": " << r.added << " subscribers added\n";
    return 0;
}

int speak(const Parsed& p, std::istream&, std::ostream& out, std::ostream& err) {
    if (p.positional.size() != 2) {
        err << "speak: a text and a wave file are needed\n" << kUsage;
        return 2;
    }
    std::string error;
    // The engine defaults to 0. Speed and pitch default to -1, which SpeakToWave takes as keeping
    // the engine's own; a given value must lie within the engine's limits.
    const auto engine = numberOption(p, "engine", 0, 0, 100000, error);
    const auto speed = numberOption(p, "speed", -1, static_cast<int>(kSpeedMin),
                                    static_cast<int>(kSpeedMax), error);
    const auto pitch = numberOption(p, "pitch", -1, kPitchMin, kPitchMax, error);
    if (!engine || !speed || !pitch) {
        err << "speak: " << error << '\n' << kUsage;
        return 2;
    }
    std::string why;
    if (!SpeakToWave(p.positional[0], p.positional[1], *engine, *speed, *pitch, &why)) {
        err << "speak: " << why << '\n';
        return 1;
    }
    out << p.positional[1] << ": spoken\n";
    return 0;
}

} // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    // With no arguments the usage goes to err with result 2. -h or --help put it on out with 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        out << "zelan-prepare " << programVersion() << '\n';
        return 0;
    }
    const std::string& command = args[0];
    // Each command lists its valued options in known and its valueless ones in flags. parse
    // refuses anything else, so a new option must be listed here as well as read in the command.
    std::vector<std::string_view> known, flags;
    int (*run)(const Parsed&, std::istream&, std::ostream&, std::ostream&) = nullptr;
    if (command == "subscribers") {
        known = {"first-id", "group"};
        run = subscribers;
    } else if (command == "scheme") {
        known = {"wave", "attempts", "pause", "group", "sort", "time-limit"};
        run = scheme;
    } else if (command == "speak") {
        known = {"engine", "speed", "pitch"};
        run = speak;
    } else if (command == "user") {
        known = {"full-name", "description", "password-env"};
        flags = {"password-stdin", "no-password"};
        run = user;
    } else if (command == "import") {
        known = {"format", "separator"};
        flags = {"no-repeated-separator"};
        run = importFile;
    } else {
        err << "unknown command " << command << '\n' << kUsage;
        return 2;
    }
    const Parsed p = parse(args, known, flags);
    if (!p.error.empty()) {
        err << command << ": " << p.error << '\n' << kUsage;
        return 2;
    }
    // run is set on every branch that reaches this line, because an unknown command has already
    // returned.
    return run(p, in, out, err);
}

} // namespace zelan::prepare
