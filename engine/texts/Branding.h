#pragma once
// Branding: product, maker and board names, labels, colours and pictures from
// "sdata.skn" in the executable's folder, over built-in defaults. The file is a
// picture list followed by the 1504-byte trailer, which is always its last 1504 bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

// The trailer as it lies on disk: zero-terminated CP1251 texts in fixed slots.
#pragma pack(push, 1)
struct TSkinTrailer {
    char MakerName[20];
    char FamilyUpper[10];
    char FamilyMixed[16];
    char LineTypeAnalog[128];
    char LineTypeE1[128];
    char LineTypeBri[128];
    std::uint8_t Reserved[2];
    std::uint8_t BlockA[12];
    std::uint8_t BlockB[16];
    std::uint8_t BlockC[20];
    std::uint8_t BlockD[36];
    char WebAddress[128];
    char SupportEmail[128];
    char Text1[255];
    char Text2[255];
    char Text3[20];
    char ModelNames[8][20];
    char ProductName[20];
    char SpareName[20];
    std::uint8_t Flag1;
    std::uint8_t Flag2;
};
#pragma pack(pop)
static_assert(sizeof(TSkinTrailer) == 1504, "TSkinTrailer is 1504 bytes");
static_assert(offsetof(TSkinTrailer, BlockA) == 432);
static_assert(offsetof(TSkinTrailer, WebAddress) == 516);
static_assert(offsetof(TSkinTrailer, ModelNames) == 1302);
static_assert(offsetof(TSkinTrailer, ProductName) == 1462);
static_assert(offsetof(TSkinTrailer, Flag1) == 1502);

inline constexpr std::size_t kSkinTrailerSize = sizeof(TSkinTrailer);
inline constexpr const char* kSkinFileName = "sdata.skn";
inline constexpr const char* kDefaultProductName = "ZELAN";

// The branding record, texts in UTF-8.
struct TStrResources {
    std::string MakerName;
    std::string FamilyUpper;
    std::string FamilyMixed;
    std::array<std::string, 3> LineTypeLabels; // analog, E1, BRI
    std::array<std::uint8_t, 12> BlockA{};
    std::array<std::uint8_t, 16> BlockB{};
    std::array<std::uint8_t, 20> BlockC{};
    std::array<std::uint8_t, 36> BlockD{};
    std::string WebAddress;
    std::string SupportEmail;
    std::string Text1, Text2, Text3;
    std::array<std::string, 8> ModelNames;
    std::string ProductName;
    std::string SpareName;
    std::uint8_t Flag1 = 0;
    std::uint8_t Flag2 = 0;

    // Block A to C as 32-bit values (colours and the like).
    std::uint32_t blockAValue(int i) const;
    std::uint32_t blockCValue(int i) const;
};

// The branding pictures: each an encoded image (PNG, BMP...) found by index. Our own
// container, written ahead of the trailer:
//   "ZSKP" magic, uint32 count, then per picture uint32 size + the image bytes.
class SkinPictureList {
public:
    std::size_t count() const { return pictures_.size(); }
    // Empty when the index is outside the list.
    const std::string& picture(std::size_t index) const;
    void clear() { pictures_.clear(); }
    void add(std::string imageBytes) { pictures_.push_back(std::move(imageBytes)); }

    // Parses the picture part (the file without its trailer); false and an empty
    // list when it is no picture list. An empty part is an empty list.
    bool parse(std::string_view data);
    std::string serialize() const;

private:
    std::vector<std::string> pictures_;
};

// Built-in defaults of every field but block D (which keeps its value).
void applySkinDefaults(TStrResources& res);
// Copies every field of a trailer over the record.
void applySkinTrailer(TStrResources& res, const TSkinTrailer& trailer);
// Builds a trailer from a record (our own branding files and the tests).
TSkinTrailer makeSkinTrailer(const TStrResources& res);
// A whole branding file: the pictures followed by the trailer.
std::string makeSkinFile(const SkinPictureList& pictures, const TSkinTrailer& trailer);

// The program's branding, loaded once at start-up before any other thread runs.
struct Branding {
    TStrResources StrResources;
    SkinPictureList SkinPictures;
    std::int32_t SkinLoaded = 0;
};
Branding& branding();

// Loads Folder + "sdata.skn" over the defaults (Folder may end with '/' or not).
// True, and SkinLoaded = 1, exactly when all 1504 trailer bytes were read. The
// trailer is read even when the picture part cannot be parsed.
bool LoadSkin(const std::string& folder, Branding& into = branding());

// The users administration program's loader: same defaults and offsets; pictures
// only when a list is given; texts up to the product name (the spare name and the
// flags keep their values). The caller tests SkinLoaded.
void LoadSkinReduced(const std::string& folder, SkinPictureList* pictures,
                     Branding& into = branding());

// The product name as file and key names use it: an empty name, or one that could
// leave its folder ("/", "\", ".."), gives the default "ZELAN".
std::string fileProductName(const TStrResources& res = branding().StrResources);

} // namespace zelan
