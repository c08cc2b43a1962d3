/*
 * Compiles the confirmation patterns with PCRE2 into an immutable snapshot and swaps it in whole,
 * so a matching thread never sees a list half-edited. Every edit builds a complete new list and
 * default method and hands them to publish, which recompiles every pattern. MethodForNumber copies
 * the snapshot pointer under the mutex, then matches without the lock; its shared_ptr keeps that
 * snapshot alive even if a newer one is published meanwhile. The display texts are guarded by the
 * same mutex.
 */
#include "ConfirmMethodManager.h"

#include "settings/Settings.h"

#include <algorithm>
#include <atomic>

// PCRE2 needs the code unit width before its header; 8 means patterns and numbers are handled as
// byte strings, read as UTF-8 because of PCRE2_UTF.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace zelan {

// One pattern as given, with its compiled code; it owns the code and frees it on destruction,
// which is why copying is deleted.
struct TConfirmMethodManager::Compiled {
    TConfirmPattern source;
    pcre2_code* code = nullptr; // null: the pattern does not compile
    // Set by the first match that ran past the step limit (any thread).
    mutable std::atomic<bool> limitTold{false};

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() { pcre2_code_free(code); }
};

// Everything a match needs, in pattern order; it owns the match context, whose match and depth
// limits are both kMatchLimit.
struct TConfirmMethodManager::Snapshot {
    std::vector<std::unique_ptr<Compiled>> patterns;
    int defaultMethod = 1;
    pcre2_match_context* context = nullptr;

    Snapshot() : context(pcre2_match_context_create(nullptr)) {
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_depth_limit(context, kMatchLimit);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() { pcre2_match_context_free(context); }
};

// Starts with an empty list and default method 1, so snapshot() never returns null.
TConfirmMethodManager::TConfirmMethodManager() {
    publish({}, 1);
}

TConfirmMethodManager::~TConfirmMethodManager() = default;

std::shared_ptr<const TConfirmMethodManager::Snapshot> TConfirmMethodManager::snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
}

// Every pattern is kept even when it fails to compile, so saving writes back what was given and
// only its code stays null. The snapshot is built fully before the lock, so the mutex guards only
// the pointer swap.
void TConfirmMethodManager::publish(std::vector<TConfirmPattern> patterns, int defaultMethod) {
    auto next = std::make_shared<Snapshot>();
    next->defaultMethod = defaultMethod;
    std::vector<std::pair<std::string, std::string>> bad;
    for (TConfirmPattern& p : patterns) {
        auto c = std::make_unique<Compiled>();
        int error = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_MATCH_INVALID_UTF lets a number that is not valid UTF-8 be searched rather than
        // refused with an error.
        c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.Pattern.data()), p.Pattern.size(),
                                PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
        if (!c->code) {
            bad.emplace_back(p.Pattern, "недопустимое регулярное выражение");
        }
        c->source = std::move(p);
        next->patterns.push_back(std::move(c));
    }
    {
        std::lock_guard lock(mutex_);
        current_ = std::move(next);
    }
    // Told outside the lock: the listener may well write a log or read the list.
    if (OnBadPattern)
        for (const auto& [pattern, reason] : bad)
            OnBadPattern(pattern, reason);
}

// Tries the patterns in list order and returns at the first match: with "^8" (method 2) before "9"
// (method 1), the number "8900" gives 2. No anchoring option is passed, so a pattern without ^ may
// match anywhere.
int TConfirmMethodManager::MethodForNumber(const std::string& number) const {
    const auto snap = snapshot();
    for (const auto& p : snap->patterns) {
        if (!p->code)
            continue;
        // Match data is made per pattern and freed at once, so concurrent callers share nothing
        // writable but the atomic flag.
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(p->code, nullptr);
        if (!data)
            continue;
        const int rc = pcre2_match(p->code, reinterpret_cast<PCRE2_SPTR>(number.data()),
                                   number.size(), 0, 0, data, snap->context);
        pcre2_match_data_free(data);
        // Zero or a positive count means a match; a negative code is no match or an error and
        // falls through to the next pattern.
        if (rc >= 0)
            return p->source.Method;
        // Counted as no match, as the engine stopped short: said once, so that a
        // pattern that matches slowly is not taken for one that does not match.
        const bool overLimit = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                               rc == PCRE2_ERROR_HEAPLIMIT;
        // The exchange makes the report happen once per Compiled object; publish makes new ones,
        // so each republished list may report again.
        if (overLimit && !p->limitTold.exchange(true) && OnBadPattern)
            OnBadPattern(p->source.Pattern, "превышен предел шагов сравнения");
    }
    return snap->defaultMethod;
}

// Type 0 means "by number"; any other value is returned as given.
int TConfirmMethodManager::MethodFor(int confirmType, const std::string& number) const {
    return confirmType != 0 ? confirmType : MethodForNumber(number);
}

int TConfirmMethodManager::DefaultMethod() const {
    return snapshot()->defaultMethod;
}

std::vector<TConfirmPattern> TConfirmMethodManager::Patterns() const {
    const auto snap = snapshot();
    std::vector<TConfirmPattern> out;
    out.reserve(snap->patterns.size());
    for (const auto& p : snap->patterns)
        out.push_back(p->source);
    return out;
}

void TConfirmMethodManager::SetDefaultMethod(int method) {
    // Only the UI thread edits; the worker sees either the old or the new snapshot.
    publish(Patterns(), method);
}

void TConfirmMethodManager::SetPatterns(const std::vector<TConfirmPattern>& patterns) {
    publish(patterns, DefaultMethod());
}

// Appends to a copy of the current list, so the new pattern is tried after all the others.
void TConfirmMethodManager::AddPattern(const std::string& pattern, int method) {
    auto list = Patterns();
    list.push_back({pattern, method});
    publish(std::move(list), DefaultMethod());
}

void TConfirmMethodManager::Clear() {
    publish({}, DefaultMethod());
}

void TConfirmMethodManager::LoadFromSettings(const TSettings& s) {
    const int defaultMethod = s.ReadValue(SID_DEFAULT_CONFIRM_METHOD, 0);
    // A damaged count must not stall start-up reading keys that are not there.
    const int count = std::min(s.ReadValue(SID_CONFIRM_METHOD_NUMBER_COUNT, 0), kMaxPatterns);
    std::vector<TConfirmPattern> list;
    std::vector<std::pair<std::string, std::string>> refused;
    int untold = 0;
    for (int i = 0; i < count; ++i) {
        TConfirmPattern p{s.ReadIndexedValue(SID_CONFIRM_METHOD_NUMBER, i, ""),
                          s.ReadIndexedValue(SID_CONFIRM_METHOD_METHOD, i, 0)};
        // An empty pattern is found in every number, and a method the driver does not
        // know would go to it unchecked: such entries of a damaged file are left out.
        std::string why;
        if (p.Pattern.empty())
            why = "пустой шаблон";
        else if (p.Method < 1 || p.Method > 3)
            why = "способ " + std::to_string(p.Method) + " вне 1..3";
        if (why.empty())
            list.push_back(std::move(p));
        else if (static_cast<int>(refused.size()) < kMaxToldRefusals)
            refused.emplace_back(p.Pattern, "запись " + std::to_string(i) + " отклонена: " + why);
        else
            ++untold;
    }
    // With 8 refused entries, five are told one by one and a sixth report, with an empty pattern,
    // says 3 more were refused.
    if (untold > 0)
        refused.emplace_back(std::string(), "ещё отклонено записей: " + std::to_string(untold));
    // Published before the refusals are told, so the listener already sees the accepted list.
    publish(std::move(list), defaultMethod);
    if (OnBadPattern)
        for (const auto& [pattern, reason] : refused)
            OnBadPattern(pattern, reason);
}

// Each write is tried even after one fails, as the write stands left of `&& ok`; the result is
// true only when all succeeded.
bool TConfirmMethodManager::SaveToSettings(TSettings& s) const {
    const auto snap = snapshot();
    bool ok = s.WriteValue(SID_DEFAULT_CONFIRM_METHOD, snap->defaultMethod);
    ok = s.WriteValue(SID_CONFIRM_METHOD_NUMBER_COUNT, static_cast<int>(snap->patterns.size())) &&
         ok;
    for (std::size_t i = 0; i < snap->patterns.size(); ++i) {
        const TConfirmPattern& p = snap->patterns[i]->source;
        const int index = static_cast<int>(i);
        ok = s.WriteIndexedValue(SID_CONFIRM_METHOD_NUMBER, index,
                                 QString::fromStdString(p.Pattern)) &&
             ok;
        ok = s.WriteIndexedValue(SID_CONFIRM_METHOD_METHOD, index, p.Method) && ok;
    }
    return ok;
}

void TConfirmMethodManager::SetTexts(std::string defaultWord, std::string hangUpText,
                                     std::string orWord) {
    std::lock_guard lock(mutex_);
    defaultWord_ = std::move(defaultWord);
    hangUpText_ = std::move(hangUpText);
    orWord_ = std::move(orWord);
}

// The method is read as bits: 1 gives DTMF, 2 the hang-up text, 3 both joined by the "or" word,
// and 0 or any value without these bits the default word in angle brackets.
std::string TConfirmMethodManager::ConfirmTypeText(int method) const {
    std::lock_guard lock(mutex_);
    const bool dtmf = (method & 1) != 0;
    const bool hangUp = (method & 2) != 0;
    if (dtmf && hangUp)
        return "DTMF " + orWord_ + " " + hangUpText_;
    if (dtmf)
        return "DTMF";
    if (hangUp)
        return hangUpText_;
    return "<" + defaultWord_ + ">";
}

// Index i of the list holds method i + 1, as IndexToMethod expects.
void TConfirmMethodManager::FillMethodList(std::vector<std::string>& list) const {
    list.clear();
    for (int m = 1; m <= 3; ++m)
        list.push_back(ConfirmTypeText(m));
}

// A function-local static: built on the first call, with its initialisation thread-safe by the
// language.
TConfirmMethodManager& ConfirmMethodManager() {
    static TConfirmMethodManager manager;
    return manager;
}

} // namespace zelan
