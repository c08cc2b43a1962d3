/*
 * Reads the simulator's INI-style text into a SimConfig and matches dialled digits against its
 * rules. Parser walks the text one line at a time. A section header sets the current section. Each
 * Key=Value line goes to the rule, board-key or integer-setting handler, and finish then checks
 * that the boards and adapters fit together. Parsing fills a fresh SimConfig and moves it into the
 * caller's only on success, so a failing file leaves the caller's configuration as it was, with
 * error set to "name:line: reason". Section and key names compare without regard to case.
 */
#include "SimConfig.h"

#include <charconv>
#include <limits>
#include <map>

#include "Paths.h"

namespace zelan::sim {

namespace {

// Every millisecond setting is capped at one day, 86 400 000 ms, which fits in int32.
constexpr std::int32_t kMaxMs = 24 * 3600 * 1000;
// This is the upper bound for result keys that accept any int32 value.
constexpr std::int32_t kAnyInt = std::numeric_limits<std::int32_t>::max();

// Lowers ASCII letters only; every other byte passes through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// Carriage returns count as blanks, so files with CRLF line ends parse the same as files with LF
// ends.
std::string_view trim(std::string_view s) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The whole text must be one decimal integer. from_chars takes no leading '+' or blanks, so "+5"
// fails. A value beyond int64 returns an error code and fails.
bool parseInt(std::string_view text, std::int64_t& out) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// "major.minor" or "major"
bool parseVersion(std::string_view text, std::uint16_t& major, std::uint16_t& minor) {
    // With no dot, substr(0, npos) takes the whole text and minor stays 0. So "2.10" gives 2 and
    // 10, "2" gives 2 and 0, and "2." fails on the empty minor. The outputs are written only when
    // both parts parse and lie in range.
    const auto dot = text.find('.');
    std::int64_t ma = 0, mi = 0;
    if (!parseInt(text.substr(0, dot), ma))
        return false;
    if (dot != std::string_view::npos && !parseInt(text.substr(dot + 1), mi))
        return false;
    if (ma < 0 || ma > 65535 || mi < 0 || mi > 65535)
        return false;
    major = static_cast<std::uint16_t>(ma);
    minor = static_cast<std::uint16_t>(mi);
    return true;
}

// Always returns at least one item. Empty text gives one empty item, and "a, ,b" gives "a", "" and
// "b", each trimmed.
std::vector<std::string_view> splitList(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        const auto comma = text.find(',');
        items.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return items;
        text.remove_prefix(comma + 1);
    }
}

struct OutcomeName {
    const char* name;
    Outcome outcome;
};
// Both rule parsing and outcomeName use this table. The names are lower case because each value is
// lowered before the lookup.
constexpr OutcomeName kOutcomes[] = {
    {"notified", Outcome::Notified},
    {"dtmf", Outcome::Dtmf},
    {"hangup", Outcome::Hangup},
    {"noconfirm", Outcome::NoConfirm},
    {"busy", Outcome::Busy},
    {"noanswer", Outcome::NoAnswer},
    {"notone", Outcome::NoTone},
    {"noline", Outcome::NoLine},
    {"nevertaken", Outcome::NeverTaken},
};

// Describes one integer setting: where it lives, its inclusive range, and the field written once
// the value passes.
struct IntKey {
    const char* section;
    const char* key;
    std::int32_t* target;
    std::int64_t min, max;
};

class Parser {
public:
    // The targets point into cfg, so the SimConfig must outlive this Parser.
    Parser(const std::string& name, SimConfig& cfg, std::string& error)
        : name_(name), cfg_(cfg), error_(error) {
        Timing& t = cfg_.timing;
        Faults& f = cfg_.faults;
        const std::int64_t anyMin = std::numeric_limits<std::int32_t>::min();
        intKeys_ = {
            {"simulator", "initms", &cfg_.initMs, 0, kMaxMs},
            {"simulator", "startms", &cfg_.startMs, 0, kMaxMs},
            {"timing", "digitms", &t.digitMs, 0, kMaxMs},
            {"timing", "pulsedigitms", &t.pulseDigitMs, 0, kMaxMs},
            {"timing", "commams", &t.commaMs, 0, kMaxMs},
            {"timing", "dialtonems", &t.dialToneMs, 0, kMaxMs},
            {"timing", "ringms", &t.ringMs, 0, kMaxMs},
            {"timing", "messagems", &t.messageMs, 0, kMaxMs},
            {"timing", "promptms", &t.promptMs, 0, kMaxMs},
            {"timing", "confirmms", &t.confirmMs, 0, kMaxMs},
            {"timing", "hangupms", &t.hangupMs, 0, kMaxMs},
            {"timing", "busytonems", &t.busyToneMs, 0, kMaxMs},
            {"faults", "initresult", &f.initResult, anyMin, kAnyInt},
            {"faults", "programmstate", &f.initState, 1, 6},
            {"faults", "startresult", &f.startResult, anyMin, kAnyInt},
            {"faults", "runstate", &f.runState, 1, 6},
            {"faults", "devicestate", &f.deviceState, 0, 9},
            {"faults", "devicestateafterms", &f.deviceStateAfterMs, 0, kMaxMs},
            {"faults", "loadsoundresult", &f.loadSoundResult, anyMin, kAnyInt},
            {"faults", "loadconfirmresult", &f.loadConfirmResult, anyMin, kAnyInt},
        };
    }

    // Blank and comment lines still count, so errors give the line number an editor shows. A last
    // line without a newline is still read.
    bool run(std::string_view text) {
        cfg_.boards.clear();
        int lineNo = 0;
        while (!text.empty()) {
            ++lineNo;
            const auto nl = text.find('\n');
            const std::string_view raw = text.substr(0, nl);
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            if (!line(lineNo, trim(raw)))
                return false;
        }
        return finish();
    }

private:
    // Always returns false, so handlers can end with return fail(...).
    bool fail(int line, const std::string& why) {
        error_ = name_ + ":" + std::to_string(line) + ": " + why;
        return false;
    }

    bool line(int no, std::string_view text) {
        // Only a ';' at the start of a line makes a comment. A ';' later in the line stays part of
        // the value.
        if (text.empty() || text.front() == ';')
            return true;
        if (text.front() == '[') {
            if (text.back() != ']')
                return fail(no, "section header without ']'");
            return openSection(no, trim(text.substr(1, text.size() - 2)));
        }
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            return fail(no, "expected [Section] or Key=Value, found \"" + std::string(text) + "\"");
        const std::string_view key = trim(text.substr(0, eq));
        std::string_view value = trim(text.substr(eq + 1));
        // One pair of surrounding double quotes is removed, so Key="a b" keeps its inner blank.
        // Quotes that do not enclose the whole value stay.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.empty())
            return fail(no, "a value without a key");
        if (section_.empty())
            return fail(no, "\"" + std::string(key) + "\" stands before any [Section]");
        // The id joins the lowered section and key. So "DigitMs" and "digitms" in one section
        // collide, while Channels in [Board1] and in [Board2] do not. A section opened twice keeps
        // its earlier keys, so repeating one of them fails.
        const std::string id = section_ + "/" + lower(key);
        if (const auto it = seen_.find(id); it != seen_.end())
            return fail(no, "\"" + std::string(key) + "\" is already given on line " +
                                std::to_string(it->second));
        seen_.emplace(id, no);
        // The rules check comes first. board_ is -1 in every section except Board1 to Board3, so
        // other keys fall through to setting.
        if (section_ == "rules")
            return rule(no, key, value);
        if (board_ >= 0)
            return boardKey(no, key, value);
        return setting(no, key, value);
    }

    bool openSection(int no, std::string_view name) {
        section_ = lower(name);
        sectionName_ = std::string(name);
        // board_ is reset so that keys after a non-board header never reach the board opened
        // before it.
        board_ = -1;
        if (section_ == "simulator" || section_ == "timing" || section_ == "faults" ||
            section_ == "rules")
            return true;
        // Accepts exactly "board1" to "board3". boardLine_ keeps the first line where each board
        // was opened, which finish uses to report gaps.
        if (section_.size() == 6 && section_.starts_with("board") && section_[5] >= '1' &&
            section_[5] <= '3') {
            board_ = section_[5] - '1';
            if (boardLine_[board_] == 0)
                boardLine_[board_] = no;
            return true;
        }
        return fail(no, "unknown section [" + std::string(name) +
                            "] (expected Simulator, Timing, Faults, Rules, Board1 to Board3)");
    }

    bool setting(int no, std::string_view key, std::string_view value) {
        const std::string k = lower(key);
        // TimeScale is the only key that takes a fraction. The check !(v > 0.0) also rejects a
        // parsed "nan", and "inf" fails the 1000 limit.
        if (section_ == "simulator" && k == "timescale") {
            double v = 0;
            const char* end = value.data() + value.size();
            auto [ptr, ec] = std::from_chars(value.data(), end, v);
            if (ec != std::errc() || ptr != end || !(v > 0.0) || v > 1000.0)
                return fail(no, "TimeScale must be a number above 0 and at most 1000, found \"" +
                                    std::string(value) + "\"");
            cfg_.timeScale = v;
            return true;
        }
        // A known key placed in the wrong section matches nothing here and is reported as unknown.
        for (const IntKey& ik : intKeys_) {
            if (section_ != ik.section || k != ik.key)
                continue;
            std::int64_t v = 0;
            if (!parseInt(value, v))
                return fail(no, std::string(key) + " must be a whole number, found \"" +
                                    std::string(value) + "\"");
            // The range is checked in int64 before narrowing, so the cast below keeps the value
            // exactly.
            if (v < ik.min || v > ik.max)
                return fail(no, std::string(key) + " must lie in " + std::to_string(ik.min) +
                                    " .. " + std::to_string(ik.max) + ", found " +
                                    std::to_string(v));
            *ik.target = static_cast<std::int32_t>(v);
            return true;
        }
        return fail(no, "unknown key \"" + std::string(key) + "\" in [" + sectionName_ + "]");
    }

    bool boardKey(int no, std::string_view key, std::string_view value) {
        const std::string k = lower(key);
        BoardConfig& b = boards_[board_];
        std::int64_t v = 0;
        if (k == "channels") {
            if (!parseInt(value, v) || v < 0 || v > 12)
                return fail(no, "Channels must be a whole number 0 .. 12, found \"" +
                                    std::string(value) + "\"");
            b.channels = static_cast<std::int32_t>(v);
            return true;
        }
        if (k == "adapters") {
            if (!parseInt(value, v) || v < 0 || v > 3)
                return fail(no, "Adapters must be a whole number 0 .. 3, found \"" +
                                    std::string(value) + "\"");
            b.adapterCount = static_cast<std::int32_t>(v);
            adaptersLine_[board_] = no;
            return true;
        }
        if (k == "version") {
            if (!parseVersion(value, b.versionMajor, b.versionMinor))
                return fail(no,
                            "Version must be major.minor, found \"" + std::string(value) + "\"");
            return true;
        }
        // After lowering, "adapter1" to "adapter3" map to adapter indexes 0 to 2.
        if (k.size() == 8 && k.starts_with("adapter") && k[7] >= '1' && k[7] <= '3')
            return adapter(no, k[7] - '1', value);
        return fail(no, "unknown key \"" + std::string(key) + "\" in [" + sectionName_ +
                            "] (expected Channels, Version, Adapters, Adapter1 to Adapter3)");
    }

    // init state, command result, raw 5 V, raw 12 V, version, serial number
    bool adapter(int no, int k, std::string_view value) {
        // For example, "1, 0, 512, 830, 1.2, 1001" gives init state 1, command result 0, raw
        // values 512 and 830, version 1.2 and serial 1001.
        const auto items = splitList(value);
        const std::string why = "Adapter" + std::to_string(k + 1) +
                                " must be: init state 0..2, command result 0..5, raw 5 V, raw 12 "
                                "V, version major.minor, serial number";
        if (items.size() != 6)
            return fail(no, why + " (6 items, found " + std::to_string(items.size()) + ")");
        AdapterConfig& a = boards_[board_].adapters[k];
        std::int64_t init = 0, cmd = 0, v5 = 0, v12 = 0, serial = 0;
        if (!parseInt(items[0], init) || init < 0 || init > 2 || !parseInt(items[1], cmd) ||
            cmd < 0 || cmd > 5 || !parseInt(items[2], v5) || v5 < 0 || v5 > 65535 ||
            !parseInt(items[3], v12) || v12 < 0 || v12 > 65535 ||
            !parseVersion(items[4], a.versionMajor, a.versionMinor) ||
            !parseInt(items[5], serial) || serial < 0 || serial > 0xFFFFFFFFLL)
            return fail(no, why);
        a.initState = static_cast<std::int32_t>(init);
        a.commandResult = static_cast<std::int32_t>(cmd);
        a.raw5V = static_cast<std::int32_t>(v5);
        a.raw12V = static_cast<std::int32_t>(v12);
        a.serial = static_cast<std::uint32_t>(serial);
        adapterLine_[board_][k] = no;
        return true;
    }

    // Each key in [Rules] is a digit pattern, and its value is a comma list of outcomes. "busy,
    // dtmf+flag" gives two steps. An empty value yields one empty item, which fails as an unknown
    // outcome. Because keys are checked for repeats, two identical patterns fail. Rules keep file
    // order.
    bool rule(int no, std::string_view pattern, std::string_view value) {
        for (char ch : pattern)
            if (!((ch >= '0' && ch <= '9') || ch == '#' || ch == '*' || ch == '?'))
                return fail(no, "pattern \"" + std::string(pattern) +
                                    "\" may hold only digits, '#', '*' and '?'");
        Rule r;
        r.pattern = std::string(pattern);
        for (std::string_view item : splitList(value)) {
            Step step;
            std::string word = lower(item);
            // "+flag" is cut off before the lookup and the rest is trimmed, so "dtmf +flag" also
            // works.
            if (word.ends_with("+flag")) {
                step.flag = true;
                word.resize(word.size() - 5);
                word = std::string(trim(word));
            }
            bool known = false;
            for (const auto& o : kOutcomes)
                if (word == o.name) {
                    step.outcome = o.outcome;
                    known = true;
                }
            if (!known)
                return fail(no, "unknown outcome \"" + std::string(item) +
                                    "\" (expected notified, dtmf, hangup, noconfirm, busy, "
                                    "noanswer, notone, noline or nevertaken, each optionally with "
                                    "+flag)");
            r.steps.push_back(step);
        }
        cfg_.rules.push_back(std::move(r));
        return true;
    }

    // Boards must be numbered without gaps from Board1. With Board1 and Board3 but no Board2, the
    // error points at Board3's line. An Adapter key numbered above the board's adapter count
    // fails. Without any board section, one default board is used.
    bool finish() {
        int count = 0;
        while (count < 3 && boardLine_[count] != 0)
            ++count;
        for (int b = count; b < 3; ++b)
            if (boardLine_[b] != 0)
                return fail(boardLine_[b], "[Board" + std::to_string(b + 1) + "] without [Board" +
                                               std::to_string(b) + "]");
        for (int b = 0; b < count; ++b)
            for (int k = boards_[b].adapterCount; k < 3; ++k)
                if (adapterLine_[b][k] != 0)
                    return fail(adapterLine_[b][k],
                                "Adapter" + std::to_string(k + 1) + " given but [Board" +
                                    std::to_string(b + 1) + "] has " +
                                    std::to_string(boards_[b].adapterCount) + " adapters");
        if (count == 0)
            cfg_.boards.assign(1, BoardConfig{});
        else
            cfg_.boards.assign(boards_, boards_ + count);
        return true;
    }

    const std::string& name_;
    SimConfig& cfg_;
    std::string& error_;
    std::vector<IntKey> intKeys_;
    std::string section_; // lower case
    std::string sectionName_;
    int board_ = -1;
    BoardConfig boards_[3];
    int boardLine_[3] = {};
    int adaptersLine_[3] = {};
    int adapterLine_[3][3] = {};
    std::map<std::string, int> seen_;
};

} // namespace

// Rules are tried in file order and the first match wins; the result is null when none match. The
// pointer refers into rules and stays valid only while that vector is unchanged.
const Rule* SimConfig::ruleFor(std::string_view digits) const {
    for (const Rule& r : rules)
        if (globMatch(r.pattern, digits))
            return &r;
    return nullptr;
}

// error is written only when parsing fails. out is replaced only on success.
bool parseSimConfig(std::string_view text, const std::string& name, SimConfig& out,
                    std::string& error) {
    SimConfig cfg;
    cfg.source = name;
    if (!Parser(name, cfg, error).run(text))
        return false;
    out = std::move(cfg);
    return true;
}

bool loadSimConfig(const std::string& path, SimConfig& out, std::string& error) {
    const auto text = paths::readFile(path);
    if (!text) {
        error = path + ": the simulator file cannot be read";
        return false;
    }
    return parseSimConfig(*text, path, out, error);
}

// '?' matches any one character and '*' matches any run, including an empty one. After a mismatch,
// the last star takes one more character and matching resumes from there. Tracing "55*1" against
// "55501": the star first takes nothing, then "5" and "50", and the final '1' matches, giving
// true.
bool globMatch(std::string_view pattern, std::string_view text) {
    // Iterative match with one backtrack point for the last '*'.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "55*" matches "55".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Looks up an outcome's name for messages. An outcome missing from the table gives "?".
const char* outcomeName(Outcome o) {
    for (const auto& n : kOutcomes)
        if (n.outcome == o)
            return n.name;
    return "?";
}

} // namespace zelan::sim
