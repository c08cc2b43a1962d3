/*
 * Converts a notification scheme to and from its fixed 13580-byte record, and reads or writes it
 * as a file. Strings sit at fixed offsets as a length byte plus CP1251 text, and integers as four
 * little-endian bytes. Check guards every write so that no field is cut, and reading never goes
 * past a field's room. The free functions map file names to scheme names and build the operator's
 * texts.
 */
#include "NotifyScheme.h"

#include "Cp1251.h"
#include "Paths.h"
#include "texts/LanguageTexts.h"

#include <QFile>

#include <cstring>

namespace zelan {

namespace {

// Layout: wave path 0..254, second file 255..509, attempts at 512, pause at 516, 50 group slots of
// 256 bytes from 520 to 13319, sort field from 13320 and time limit at 13576, 13580 bytes in all;
// the bytes between fields stay zero.
constexpr std::size_t kOffWave = 0;
constexpr std::size_t kOffSecond = 255;
constexpr std::size_t kOffAttempts = 512;
constexpr std::size_t kOffPause = 516;
constexpr std::size_t kOffGroups = 520;
constexpr std::size_t kGroupSlot = 256;
constexpr std::size_t kOffSort = 13320;
constexpr std::size_t kOffTimeLimit = 13576;

// Little-endian: 258 is stored as 02 01 00 00.
void putInt(std::string& rec, std::size_t off, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        rec[off + i] = char((u >> (8 * i)) & 0xFF);
}

std::int32_t getInt(const std::string& rec, std::size_t off) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(static_cast<unsigned char>(rec[off + i])) << (8 * i);
    return static_cast<std::int32_t>(u);
}

// Length byte + text; the caller has checked that it fits.
void putShortString(std::string& rec, std::size_t off, std::string_view utf8) {
    // The length byte counts CP1251 bytes, so a Cyrillic letter takes one byte although it takes
    // two in UTF-8.
    const std::string cp = cp1251::fromUtf8(utf8);
    rec[off] = char(cp.size());
    std::memcpy(rec.data() + off + 1, cp.data(), cp.size());
}

// A length byte larger than the field's room is read as the room, never past it.
std::string getShortString(const std::string& rec, std::size_t off, std::size_t max) {
    // A length byte of 255 in a 254-byte path field reads only 254 bytes.
    std::size_t len = static_cast<unsigned char>(rec[off]);
    if (len > max)
        len = max;
    return cp1251::toUtf8(std::string_view(rec).substr(off + 1, len));
}

bool fits(std::string_view utf8, std::size_t max) {
    return cp1251::encodedLength(utf8) <= max;
}

} // namespace

TSchemeError TNotifyScheme::Check() const {
    if (!fits(WaveFile, kSchemePathMax))
        return TSchemeError::WaveFileTooLong;
    if (!fits(SecondFile, kSchemePathMax))
        return TSchemeError::SecondFileTooLong;
    if (!fits(SortField, kSchemePathMax))
        return TSchemeError::SortFieldTooLong;
    // Empty group names count toward the 50 here, although ToBytes skips them.
    if (Groups.size() > kSchemeMaxGroups)
        return TSchemeError::TooManyGroups;
    for (const auto& g : Groups)
        if (!fits(g, kSchemeGroupMax))
            return TSchemeError::GroupNameTooLong;
    return TSchemeError::None;
}

std::string TNotifyScheme::ToBytes() const {
    if (Check() != TSchemeError::None)
        return {};
    std::string rec(kNotifySchemeSize, '\0');
    putShortString(rec, kOffWave, WaveFile);
    putShortString(rec, kOffSecond, SecondFile);
    putInt(rec, kOffAttempts, Attempts);
    putInt(rec, kOffPause, Pause);
    std::size_t slot = 0;
    for (const auto& g : Groups) {
        // An empty name would end the list for every reader: it is not stored.
        if (g.empty())
            continue;
        // slot advances only for stored names, so {"A", "", "B"} fills slots 0 and 1 with no gap.
        putShortString(rec, kOffGroups + kGroupSlot * slot++, g);
    }
    putShortString(rec, kOffSort, SortField);
    putInt(rec, kOffTimeLimit, TimeLimit);
    return rec;
}

TNotifyScheme TNotifyScheme::FromBytes(std::string_view bytes) {
    std::string rec(kNotifySchemeSize, '\0');
    // A short input leaves the rest zero, which reads back as empty strings and zero numbers;
    // bytes past 13580 are dropped.
    std::memcpy(rec.data(), bytes.data(), std::min(bytes.size(), kNotifySchemeSize));
    TNotifyScheme s;
    s.WaveFile = getShortString(rec, kOffWave, kSchemePathMax);
    s.SecondFile = getShortString(rec, kOffSecond, kSchemePathMax);
    s.Attempts = getInt(rec, kOffAttempts);
    s.Pause = getInt(rec, kOffPause);
    for (std::size_t i = 0; i < kSchemeMaxGroups; ++i) {
        const std::size_t off = kOffGroups + kGroupSlot * i;
        // A zero length byte ends the list, so the groups after an empty slot are not read.
        if (rec[off] == '\0')
            break;
        s.Groups.push_back(getShortString(rec, off, kSchemeGroupMax));
    }
    s.SortField = getShortString(rec, kOffSort, kSchemePathMax);
    // Only the low 16 bits are kept: a stored 65541 reads as 5.
    s.TimeLimit = getInt(rec, kOffTimeLimit) & 0xFFFF;
    return s;
}

std::optional<TNotifyScheme> TNotifyScheme::Load(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most one record is read; a shorter file still loads through FromBytes.
    const QByteArray data = f.read(qint64(kNotifySchemeSize));
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return FromBytes(std::string_view(data.constData(), std::size_t(data.size())));
}

TSchemeError TNotifyScheme::Save(const std::string& path) const {
    const TSchemeError e = Check();
    if (e != TSchemeError::None)
        return e;
    // Check runs here too, so the caller learns which field failed rather than only CannotWrite.
    return paths::writeFileAtomic(path, ToBytes()) ? TSchemeError::None : TSchemeError::CannotWrite;
}

std::string SchemeNameOf(std::string_view fileName) {
    const auto slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    // The first ".sch" cuts the name: "a.sch.bak" gives "a", and without ".sch" npos keeps the
    // whole name.
    const auto ext = fileName.find(kSchemeExtension);
    return std::string(fileName.substr(0, ext));
}

std::string SchemeFilePath(std::string_view folder, std::string_view name) {
    if (name.empty() || !paths::isSafeName(name))
        return {};
    return paths::resolveNoCase(folder, std::string(name) + kSchemeExtension);
}

std::string SchemeErrorText(TSchemeError error, const LanguageTexts& t) {
    switch (error) {
    case TSchemeError::None:
        return {};
    case TSchemeError::WaveFileTooLong:
        return "Путь к файлу сообщения длиннее " + std::to_string(kSchemePathMax) + " символов";
    case TSchemeError::SecondFileTooLong:
        return "Путь ко второму файлу длиннее " + std::to_string(kSchemePathMax) + " символов";
    case TSchemeError::SortFieldTooLong:
        return "Название поля сортировки длиннее " + std::to_string(kSchemePathMax) + " символов";
    case TSchemeError::TooManyGroups:
        return t.zelan.textAlarmScheme + ": не более " + std::to_string(kSchemeMaxGroups) +
               " групп";
    case TSchemeError::GroupNameTooLong:
        return "Имя группы длиннее " + std::to_string(kSchemeGroupMax) + " символов";
    case TSchemeError::CannotWrite:
        return t.zelan.textAlarmScheme + ": ошибка записи файла";
    }
    return {};
}

std::string TimeLimitCaption(int minutes, const LanguageTexts& t) {
    const std::string& min = t.zelan.textMinutesF;
    // Zero or negative minutes mean no limit.
    if (minutes <= 0)
        return t.zelan.textUnlimited;
    if (minutes < 60)
        return std::to_string(minutes) + " " + min + ".";
    // 90 minutes gives 1 hour and 30 minutes, with the two parts separated by two blanks.
    return std::to_string(minutes / 60) + " " + t.zelan.textHoursF + ".  " +
           std::to_string(minutes % 60) + " " + min + ".";
}

} // namespace zelan
