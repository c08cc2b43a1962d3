/*
 * Builds the branding table once from the last kTrailerSize bytes of "sdata.skn": a family word at
 * one offset and nine model names in fixed-width slots, read through the code-page helpers. The
 * entries are derived from the family word. Without a family in the trailer, "VIRK" and the
 * default model names stand in. Instance keeps the one object behind a mutex.
 */
#include "Skin.h"

#include <array>
#include <cstring>
#include <fstream>

#include "Cp1251.h"
#include "Paths.h"

namespace zelan::boardtest {

namespace {

constexpr std::size_t kSlotsOffset = 1302;
constexpr std::size_t kSlotSize = 20;
constexpr std::size_t kFamilyOffset = 30;
constexpr std::size_t kFamilySize = 16;

// Model names of the nine name slots when the trailer names no family.
constexpr const char* kDefaultModels[9] = {"VIRK-4", "VIRK-18L", "VIRK-E1",  "VIRK-BRI", "VIRK-NET",
                                           "VIRK-8", "VIRK-USB", "VIRK-MIC", "VIRK-PCI"};

std::mutex instanceMutex;
std::unique_ptr<CSkin> instance;

} // namespace

CSkin::CSkin(const std::string& folder) {
    std::array<char, kTrailerSize> trailer{};
    bool loaded = false;
    std::ifstream in(paths::join(folder, "sdata.skn"), std::ios::binary);
    if (in) {
        in.seekg(0, std::ios::end);
        const auto size = static_cast<std::streamoff>(in.tellg());
        // A shorter file leaves loaded false, so the constructor throws after filling the table.
        if (size >= static_cast<std::streamoff>(kTrailerSize)) {
            in.seekg(size - static_cast<std::streamoff>(kTrailerSize));
            in.read(trailer.data(), kTrailerSize);
            if (in.gcount() == static_cast<std::streamsize>(kTrailerSize)) {
                family_ = cp1251::readField(trailer.data() + kFamilyOffset, kFamilySize);
                // The family word is at most five letters (of the code page).
                std::string cp = cp1251::fromUtf8(family_);
                // Counted in code-page bytes, one per letter, so the family "ABCDEFG" keeps
                // "ABCDE".
                if (cp.size() > 5)
                    family_ = cp1251::toUtf8(cp.substr(0, 5));
                loaded = true;
            }
        }
    }
    if (family_.empty()) {
        family_ = "VIRK";
        for (std::size_t i = 0; i < 9; ++i)
            cp1251::writeField(trailer.data() + kSlotsOffset + i * kSlotSize, kSlotSize,
                               kDefaultModels[i]);
    }
    // The entries not set here stay empty, so GetString gives an empty text for them just as for
    // an index past the end.
    table_.resize(51);
    table_[0] = family_ + ".ini";
    table_[20] = family_;
    table_[30] = family_;
    table_[32] = family_ + "_18";
    for (std::size_t i = 0; i < 9; ++i)
        table_[42 + i] =
            cp1251::readField(trailer.data() + kSlotsOffset + i * kSlotSize, kSlotSize);
    if (!loaded)
        throw std::runtime_error(kMissingText);
}

CSkin& CSkin::Instance() {
    std::lock_guard lock(instanceMutex);
    if (!instance)
        instance = std::make_unique<CSkin>(paths::executableDir());
    return *instance;
}

std::string CSkin::GetString(std::uint32_t index) const {
    return index < table_.size() ? table_[index] : std::string();
}

} // namespace zelan::boardtest
