#pragma once
// How a called subscriber confirms the message: touch-tone digits (bit 0), hanging
// up (bit 1) or either. A subscriber of type 0 gets the method of the first number
// pattern that matches its telephone number, else the default method.
//
// The notification worker matches numbers while the settings window may replace
// the patterns: it reads an immutable snapshot, swapped whole under a mutex.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zelan {

class TSettings;

struct TConfirmPattern {
    std::string Pattern; // regular expression over the telephone number
    int Method = 0;      // 1 to 3
    bool operator==(const TConfirmPattern&) const = default;
};

class TConfirmMethodManager {
public:
    static constexpr int kMatchLimit = 100000;
    // Patterns read from the settings at most.
    static constexpr int kMaxPatterns = 1000;
    // Refused entries told one by one at most; the rest in one count.
    static constexpr int kMaxToldRefusals = 5;

    TConfirmMethodManager();
    ~TConfirmMethodManager();
    TConfirmMethodManager(const TConfirmMethodManager&) = delete;
    TConfirmMethodManager& operator=(const TConfirmMethodManager&) = delete;

    // Told (the pattern and the reason in Russian) of every pattern that does not
    // compile, which is kept in the list but never matches; of a pattern whose match
    // ran past the step limit, once per pattern list, from the thread that matched;
    // and of the entries refused when the settings are read. Set before any run.
    std::function<void(const std::string& pattern, const std::string& reason)> OnBadPattern;

    // The method of the first pattern found anywhere in the number; DefaultMethod when
    // none is found (a pattern that fails to match within the limit is no match).
    int MethodForNumber(const std::string& number) const;
    // The subscriber's own type when it is not 0, else the method for its number.
    int MethodFor(int confirmType, const std::string& number) const;

    int DefaultMethod() const;
    void SetDefaultMethod(int method);
    std::vector<TConfirmPattern> Patterns() const;
    void SetPatterns(const std::vector<TConfirmPattern>& patterns);
    void AddPattern(const std::string& pattern, int method);
    void Clear();

    // Start-up filling from the settings, and what the settings window stores. An
    // entry with an empty pattern (it would match every number) or a method outside
    // 1 to 3 is refused and told: the default method applies instead.
    void LoadFromSettings(const TSettings& settings);
    bool SaveToSettings(TSettings& settings) const;

    // Display texts; the language texts replace the Russian defaults.
    void SetTexts(std::string defaultWord, std::string hangUpText, std::string orWord);
    std::string ConfirmTypeText(int method) const;
    // Clears the list and adds the texts of methods 1, 2 and 3.
    void FillMethodList(std::vector<std::string>& list) const;

    static int IndexToMethod(int index) { return index >= 0 && index <= 2 ? index + 1 : 0; }
    static int MethodToIndex(int method) { return method - 1; }

private:
    struct Compiled;
    struct Snapshot;
    std::shared_ptr<const Snapshot> snapshot() const;
    void publish(std::vector<TConfirmPattern> patterns, int defaultMethod);

    mutable std::mutex mutex_;
    std::shared_ptr<const Snapshot> current_;
    std::string defaultWord_ = "по умолчанию";
    std::string hangUpText_ = "Положенная трубка";
    std::string orWord_ = "или";
};

// The program's one manager.
TConfirmMethodManager& ConfirmMethodManager();

} // namespace zelan
