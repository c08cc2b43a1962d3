/*
 * Reads and writes the branding file: a picture list in its own little-endian container, followed
 * by a packed fixed-size trailer taken as the file's last kSkinTrailerSize bytes. Loading always
 * applies the built-in defaults first, so anything unreadable leaves default texts. readTrailer
 * splits the file into head and trailer, SkinPictureList::parse checks the head, and
 * applySkinTrailer or applyTrailerHead copy the trailer slots into the UTF-8 record.
 * makeSkinTrailer and makeSkinFile build the same layout in the other direction.
 */
#include "Branding.h"

#include <cstring>
#include <fstream>

#include "Cp1251.h"
#include "Paths.h"

namespace zelan {

namespace {

// Four bytes with no terminator. The picture container starts with them, and parse compares
// exactly these four bytes.
constexpr char kPictureMagic[4] = {'Z', 'S', 'K', 'P'};

// Little-endian regardless of the host. The bytes 00 80 C0 C0 give 0xC0C0C000, and C0 C0 C0 00
// gives 0xC0C0C0.
std::uint32_t readLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void writeLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

void appendLe32(std::string& out, std::uint32_t v) {
    std::uint8_t b[4];
    writeLe32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// N is the slot's declared size, so cp1251::readField sees the full fixed width of that trailer
// field and never the length of the text in it.
template <std::size_t N> std::string slot(const char (&field)[N]) {
    return cp1251::readField(field, N);
}

template <std::size_t N> void putSlot(char (&field)[N], std::string_view text) {
    cp1251::writeField(field, N, text);
}

// Zeroes the whole block, then stores each value as four little-endian bytes at offsets 0, 4, 8,
// and so on. For example, {0xC0C0C0, 0, 0} into a 12-byte block gives C0 C0 C0 00 followed by
// eight zero bytes. Callers pass at most N / 4 values.
template <std::size_t N>
void setBlock(std::array<std::uint8_t, N>& block, std::initializer_list<std::uint32_t> values) {
    block.fill(0);
    std::size_t i = 0;
    for (std::uint32_t v : values) {
        writeLe32(block.data() + 4 * i++, v);
    }
}

// The branding file in the folder, whatever the case of its name.
std::string skinPath(const std::string& folder) {
    // An empty folder means the current directory. The file name is matched without regard to
    // case.
    return paths::resolveNoCase(folder.empty() ? std::string(".") : folder, kSkinFileName);
}

// The last 1504 bytes of the file, or nothing when it is shorter or unreadable;
// `head` gets the bytes before them.
std::optional<TSkinTrailer> readTrailer(const std::string& path, std::string* head) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // The size comes from seeking to the end. A file of exactly kSkinTrailerSize bytes has an
    // empty head and still yields a trailer.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < std::streamoff(kSkinTrailerSize)) {
        return std::nullopt;
    }
    const std::streamoff start = size - std::streamoff(kSkinTrailerSize);
    // The head is read only when the caller asks for it. LoadSkinReduced passes nullptr when it
    // wants no pictures.
    if (head) {
        head->resize(std::size_t(start));
        in.seekg(0);
        in.read(head->data(), start);
        // A failed head read drops the head and clears the stream's error state, so the trailer
        // read below can still run. The picture list then parses as empty.
        if (!in) {
            head->clear();
            in.clear();
        }
    }
    TSkinTrailer t;
    // Zeroed first so the struct's padding-free bytes are defined even before the read. The gcount
    // check below rejects a short read anyway.
    std::memset(&t, 0, sizeof t);
    in.seekg(start);
    in.read(reinterpret_cast<char*>(&t), std::streamsize(kSkinTrailerSize));
    if (in.gcount() != std::streamsize(kSkinTrailerSize)) {
        return std::nullopt;
    }
    return t;
}

} // namespace

// Indices outside 0 to 2 give 0 rather than reading past the 12-byte block. blockCValue does the
// same for 0 to 4 within its 20 bytes.
std::uint32_t TStrResources::blockAValue(int i) const {
    return (i >= 0 && i < 3) ? readLe32(BlockA.data() + 4 * i) : 0;
}

std::uint32_t TStrResources::blockCValue(int i) const {
    return (i >= 0 && i < 5) ? readLe32(BlockC.data() + 4 * i) : 0;
}

const std::string& SkinPictureList::picture(std::size_t index) const {
    static const std::string empty;
    return index < pictures_.size() ? pictures_[index] : empty;
}

// Clears the list before checking anything, so every false return leaves it empty. For example,
// "ZSKP", count 1, size 3 and "abc" (15 bytes) parses to one picture, while the same bytes with
// one extra byte fail the end check.
bool SkinPictureList::parse(std::string_view data) {
    pictures_.clear();
    if (data.empty()) {
        return true;
    }
    if (data.size() < 8 || std::memcmp(data.data(), kPictureMagic, 4) != 0) {
        return false;
    }
    auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // The count comes from the file and is not trusted. Each iteration checks the remaining length
    // before reading, so a huge count fails quickly instead of reading past the data.
    const std::uint32_t count = readLe32(bytes + 4);
    std::size_t pos = 8;
    std::vector<std::string> pictures;
    for (std::uint32_t i = 0; i < count; ++i) {
        // pos never exceeds data.size() here, so the unsigned subtraction cannot wrap around.
        if (data.size() - pos < 4) {
            return false;
        }
        const std::uint32_t size = readLe32(bytes + pos);
        pos += 4;
        if (data.size() - pos < size) {
            return false;
        }
        pictures.emplace_back(data.substr(pos, size));
        pos += size;
    }
    if (pos != data.size()) {
        return false; // the list must end where the trailer begins
    }
    // The member is replaced only after the whole list has been checked. A failure part-way never
    // leaves a partial list.
    pictures_ = std::move(pictures);
    return true;
}

std::string SkinPictureList::serialize() const {
    // Writes the layout parse reads: magic, count, then size and bytes for each picture. Sizes are
    // truncated to 32 bits.
    std::string out(kPictureMagic, 4);
    appendLe32(out, std::uint32_t(pictures_.size()));
    for (const auto& p : pictures_) {
        appendLe32(out, std::uint32_t(p.size()));
        out += p;
    }
    return out;
}

// Sets every field except BlockD, which keeps whatever the record held. Because loaders call this
// before reading, a missing file still gives a full record.
void applySkinDefaults(TStrResources& res) {
    res.MakerName = "KAVREL";
    res.FamilyUpper = "VIRK";
    res.FamilyMixed = "Virk";
    res.LineTypeLabels = {"(Аналоговый сигнал)", "(Цифровой поток - E1)", "(Цифровой поток - BRI)"};
    // Colours as 24-bit values, stored little-endian by setBlock. For example, 0xC0C0C0 becomes
    // bytes C0 C0 C0 00.
    setBlock(res.BlockA, {0xC0C0C0, 0, 0});
    setBlock(res.BlockB, {0, 0, 0, 0});
    setBlock(res.BlockC, {0xC0C0C0, 0xC0C0C0, 0xABABAB, 0x008000, 0});
    res.WebAddress = "http://www.kavrel.ru";
    res.SupportEmail = "support@kavrel.ru";
    res.Text1.clear();
    res.Text2.clear();
    res.Text3.clear();
    res.ModelNames = {"VIRK-4",   "VIRK-8",    "VIRK-12",   "VIRK-E1",
                      "VIRK-BRI", "VIRK-NET4", "VIRK-NET8", "VIRK-NET12"};
    res.ProductName = kDefaultProductName;
    res.SpareName.clear();
    res.Flag1 = 0;
    res.Flag2 = 0;
}

namespace {

// Every text up to the product name, and the blocks.
void applyTrailerHead(TStrResources& res, const TSkinTrailer& t) {
    res.MakerName = slot(t.MakerName);
    res.FamilyUpper = slot(t.FamilyUpper);
    res.FamilyMixed = slot(t.FamilyMixed);
    res.LineTypeLabels = {slot(t.LineTypeAnalog), slot(t.LineTypeE1), slot(t.LineTypeBri)};
    // The blocks are raw bytes and are copied as they lie in the file, with no text conversion.
    // blockAValue and blockCValue decode them later.
    std::memcpy(res.BlockA.data(), t.BlockA, sizeof t.BlockA);
    std::memcpy(res.BlockB.data(), t.BlockB, sizeof t.BlockB);
    std::memcpy(res.BlockC.data(), t.BlockC, sizeof t.BlockC);
    std::memcpy(res.BlockD.data(), t.BlockD, sizeof t.BlockD);
    res.WebAddress = slot(t.WebAddress);
    res.SupportEmail = slot(t.SupportEmail);
    res.Text1 = slot(t.Text1);
    res.Text2 = slot(t.Text2);
    res.Text3 = slot(t.Text3);
    for (std::size_t i = 0; i < 8; ++i) {
        res.ModelNames[i] = slot(t.ModelNames[i]);
    }
    res.ProductName = slot(t.ProductName);
}

} // namespace

// The full copy, used by LoadSkin. It is applyTrailerHead plus the spare name and the two flags.
void applySkinTrailer(TStrResources& res, const TSkinTrailer& t) {
    applyTrailerHead(res, t);
    res.SpareName = slot(t.SpareName);
    res.Flag1 = t.Flag1;
    res.Flag2 = t.Flag2;
}

// Zeroing the whole struct first makes unused slot bytes and Reserved zero, so two records with
// equal fields produce byte-identical trailers.
TSkinTrailer makeSkinTrailer(const TStrResources& res) {
    TSkinTrailer t;
    std::memset(&t, 0, sizeof t);
    putSlot(t.MakerName, res.MakerName);
    putSlot(t.FamilyUpper, res.FamilyUpper);
    putSlot(t.FamilyMixed, res.FamilyMixed);
    putSlot(t.LineTypeAnalog, res.LineTypeLabels[0]);
    putSlot(t.LineTypeE1, res.LineTypeLabels[1]);
    putSlot(t.LineTypeBri, res.LineTypeLabels[2]);
    std::memcpy(t.BlockA, res.BlockA.data(), sizeof t.BlockA);
    std::memcpy(t.BlockB, res.BlockB.data(), sizeof t.BlockB);
    std::memcpy(t.BlockC, res.BlockC.data(), sizeof t.BlockC);
    std::memcpy(t.BlockD, res.BlockD.data(), sizeof t.BlockD);
    putSlot(t.WebAddress, res.WebAddress);
    putSlot(t.SupportEmail, res.SupportEmail);
    putSlot(t.Text1, res.Text1);
    putSlot(t.Text2, res.Text2);
    putSlot(t.Text3, res.Text3);
    for (std::size_t i = 0; i < 8; ++i) {
        putSlot(t.ModelNames[i], res.ModelNames[i]);
    }
    putSlot(t.ProductName, res.ProductName);
    putSlot(t.SpareName, res.SpareName);
    t.Flag1 = res.Flag1;
    t.Flag2 = res.Flag2;
    return t;
}

// The trailer goes last, so its position is fixed by the file size alone. This is what readTrailer
// relies on.
std::string makeSkinFile(const SkinPictureList& pictures, const TSkinTrailer& trailer) {
    std::string out = pictures.serialize();
    out.append(reinterpret_cast<const char*>(&trailer), sizeof trailer);
    return out;
}

// A function-local static, created on first use.
Branding& branding() {
    static Branding b;
    return b;
}

// SkinLoaded is reset and the defaults applied before the file is touched. Any exception from the
// path lookup or the reads lands in the catch, which reports failure, because SkinLoaded is set to
// 1 only after the trailer has been applied.
bool LoadSkin(const std::string& folder, Branding& into) {
    into.SkinLoaded = 0;
    applySkinDefaults(into.StrResources);
    try {
        const std::string path = skinPath(folder);
        std::string head;
        // Without a trailer the record stays at its defaults and the result is false. Only the
        // picture list may still come from the file.
        auto trailer = readTrailer(path, &head);
        if (!trailer) {
            // A file too short for a trailer may still be a bare picture list.
            if (auto whole = paths::readFile(path)) {
                into.SkinPictures.parse(*whole);
            }
            return false;
        }
        into.SkinPictures.parse(head); // a bad picture part leaves an empty list
        applySkinTrailer(into.StrResources, *trailer);
        into.SkinLoaded = 1;
        return true;
    } catch (...) {
        return into.SkinLoaded == 1;
    }
}

// Unlike LoadSkin, this fills the given list only when a trailer was found. When there is none,
// the list is left as it was. Exceptions are swallowed, with SkinLoaded telling the caller the
// outcome.
void LoadSkinReduced(const std::string& folder, SkinPictureList* pictures, Branding& into) {
    into.SkinLoaded = 0;
    applySkinDefaults(into.StrResources);
    try {
        const std::string path = skinPath(folder);
        std::string head;
        auto trailer = readTrailer(path, pictures ? &head : nullptr);
        if (pictures && trailer) {
            pictures->parse(head);
        }
        if (!trailer) {
            return;
        }
        applyTrailerHead(into.StrResources, *trailer);
        into.SkinLoaded = 1;
    } catch (...) {
    }
}

// An unusable trailer name falls back to kDefaultProductName instead of being cleaned, so callers
// get either the stored name unchanged or the default.
std::string fileProductName(const TStrResources& res) {
    const std::string& name = res.ProductName;
    if (name.empty() || !paths::isSafeName(name)) {
        return kDefaultProductName;
    }
    return name;
}

} // namespace zelan
