#pragma once
// Branding texts of the board test program, built once from the trailer of "sdata.skn".
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelan::boardtest {

class CSkin {
public:
    static constexpr std::size_t kTrailerSize = 1504;
    static constexpr const char* kMissingText = "Критическая ошибка! Не найден файл sdata.skn.";

    // Reads folder + "/sdata.skn"; throws std::runtime_error(kMissingText) when the
    // file is missing or shorter than its trailer.
    explicit CSkin(const std::string& folder);

    // The program's one CSkin, built from the executable's folder on the first call.
    // A failed build throws and leaves none, so the next call tries again.
    static CSkin& Instance();

    // A copy of entry index; an index above 50 gives an empty text.
    std::string GetString(std::uint32_t index) const;
    const std::string& FamilyWord() const { return family_; }

private:
    std::vector<std::string> table_;
    std::string family_;
};

} // namespace zelan::boardtest
