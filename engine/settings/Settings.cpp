/*
 * Keeps the program's settings as text keys in one INI section and converts that text to and from
 * typed values. Each key name comes from the setting id, with "_" and an index for indexed
 * settings. A read parses the text by the type of the caller's default and returns the default for
 * a missing, empty or unparsable key. Whole QObjects go into a section of their own, one key per
 * declared property, with enums and flags stored by their key names. One mutex guards the INI
 * object for every read, write and file swap, and TrackSettings drives snapshot, commit and revert
 * passes over editor handlers.
 */
#include "Settings.h"

#include "IniFile.h"
#include "texts/ColumnTitles.h"

#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace zelan {

namespace {

// Position is the id: SettingName indexes this table by the id's value, so an entry out of order
// would give a setting another setting's key.
constexpr std::array<const char*, kSettingsCount> kNames = {
    "SID_USER_PANEL_SPLIT",
    "SID_MAIN_MAX_CALLS_COUNT",
    "SID_REPORT_AUTOSHOW",
    "SID_REPORT_AUTOSAVE",
    "SID_NOT_CONFIRM_EDIT_ABONLIST",
    "SID_LOG_SYSTEM",
    "SID_ABONENT_CONFIRMATION",
    "SID_USER_DROP_LINES",
    "SID_TYPE_LINE",
    "SID_DIAL_MODE",
    "SID_WAIT_DIAL_TONE",
    "SID_LINE_PREFIX1",
    "SID_LINE_PREFIX1_WAIT_DIAL_TONE",
    "SID_LINE_PREFIX2",
    "SID_LINE_PREFIX2_WAIT_DIAL_TONE",
    "SID_LINE_PREFIX3",
    "SID_LINE_PREFIX3_WAIT_DIAL_TONE",
    "SID_LINE_ENABLED",
    "SID_SIGNAL_DIAL_TONE_PAUSE",
    "SID_SIGNAL_REDIAL_PAUSE",
    "SID_SIGNAL_KPW_WAIT",
    "SID_SIGNAL_BUSY_TIME",
    "SID_SIGNAL_NO_TONE_TIME",
    "SID_SIGNAL_CONFIRM_PAUSE",
    "SID_SIGNAL_MESSAGES_COUNT",
    "SID_COLORS_BACKGROUND",
    "SID_COLORS_FOREGROUND",
    "SID_COLORS_FONT_STYLE",
    "SID_MAIN_LISTVIEW_FONT",
    "SID_FIELDS_NAMES",
    "SID_ARU_LEVEL_VALUE",
    "SID_IMPORT_DIR",
    "SID_LISTEN_TYPE",
    "SID_REPORT_SAVEAS_INITIALDIR",
    "SID_SIGNAL_DTMF_AMPLITUDE",
    "SID_PANEL_FIELDLABELS_WIDTH",
    "SID_DETECT_DTMF_AFTER_CONFIRMATION",
    "SID_DEBUG_DUMP",
    "SID_CONFIRM_METHOD_NUMBER_COUNT",
    "SID_CONFIRM_METHOD_NUMBER",
    "SID_CONFIRM_METHOD_METHOD",
    "SID_DEFAULT_CONFIRM_METHOD",
    "SID_LINE_TYPE",
};

// Trims isspace bytes from both ends; an all-blank text becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters fold: "TRUE" equals "true", and other bytes must match exactly.
bool equalsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Takes an optional sign, then decimal, "$" hex or "0x" hex: "-$1F" gives -31 and " 0x10 " gives
// 16, while any trailing character rejects the text.
std::optional<long long> textToLongLong(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    unsigned long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    // The magnitude must fit long long before the sign is applied.
    if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    long long r = static_cast<long long>(v);
    return negative ? -r : r;
}

// Published properties: those an object declares itself, not QObject's own name.
bool storableType(int typeId) {
    // These types have a text form in TextToVariant and VariantToText; enum properties are let in
    // separately by storable.
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::Char:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QVariant:
        return true;
    default:
        return false;
    }
}

} // namespace

// An id outside the table gets its number as the key name, e.g. -1 gives "-1".
std::string SettingName(int id) {
    if (id < 0 || id >= kSettingsCount)
        return std::to_string(id);
    return kNames[static_cast<std::size_t>(id)];
}

// SID_LINE_ENABLED with index 2 gives "SID_LINE_ENABLED_2".
std::string IndexedSettingName(int id, int index) {
    return SettingName(id) + "_" + std::to_string(index);
}

// The type of each default matters: readers parse the stored text by it, so these defaults decide
// whether a key is read as int, bool or text.
QVariant DefaultValue(TSettingsID id, int index) {
    switch (id) {
    case SID_MAIN_MAX_CALLS_COUNT:
        return 5;
    case SID_REPORT_AUTOSHOW:
    case SID_LOG_SYSTEM:
    case SID_DETECT_DTMF_AFTER_CONFIRMATION:
    case SID_DEBUG_DUMP:
        return false;
    case SID_REPORT_AUTOSAVE:
    case SID_NOT_CONFIRM_EDIT_ABONLIST:
    case SID_ABONENT_CONFIRMATION:
    case SID_USER_DROP_LINES:
        return true;
    case SID_TYPE_LINE:
    case SID_WAIT_DIAL_TONE:
    case SID_CONFIRM_METHOD_NUMBER_COUNT:
    case SID_CONFIRM_METHOD_METHOD:
    case SID_DEFAULT_CONFIRM_METHOD:
    case SID_LINE_TYPE:
        return 0;
    case SID_DIAL_MODE:
    case SID_LINE_PREFIX1_WAIT_DIAL_TONE:
    case SID_LINE_PREFIX2_WAIT_DIAL_TONE:
    case SID_LINE_PREFIX3_WAIT_DIAL_TONE:
    case SID_LINE_ENABLED:
    case SID_SIGNAL_DTMF_AMPLITUDE:
    case SID_COLORS_FONT_STYLE:
        return 1;
    case SID_LINE_PREFIX1:
    case SID_LINE_PREFIX2:
    case SID_LINE_PREFIX3:
        return -1;
    case SID_SIGNAL_DIAL_TONE_PAUSE:
    case SID_SIGNAL_CONFIRM_PAUSE:
        return 5;
    case SID_SIGNAL_REDIAL_PAUSE:
    case SID_SIGNAL_BUSY_TIME:
    case SID_SIGNAL_MESSAGES_COUNT:
    case SID_ARU_LEVEL_VALUE:
        return 3;
    case SID_SIGNAL_KPW_WAIT:
    case SID_SIGNAL_NO_TONE_TIME:
        return 30;
    case SID_COLORS_BACKGROUND: {
        static constexpr int bg[] = {kColorYellow, kColorLime, kColorRed, kColorWhite};
        // Indices are 1-based: index 1 gives kColorYellow, while 0 or 5 gives an invalid QVariant.
        return index >= 1 && index <= 4 ? QVariant(bg[index - 1]) : QVariant();
    }
    case SID_COLORS_FOREGROUND: {
        static constexpr int fg[] = {kColorBlack, kColorBlack, kColorYellow};
        return index >= 1 && index <= 3 ? QVariant(fg[index - 1]) : QVariant();
    }
    case SID_FIELDS_NAMES:
        // Column titles are 0-based, one per entry of kDefaultColumnTitles.
        if (index >= 0 && index < static_cast<int>(kDefaultColumnTitles.size()))
            return QString::fromUtf8(kDefaultColumnTitles[static_cast<std::size_t>(index)]);
        return {};
    case SID_IMPORT_DIR:
    case SID_CONFIRM_METHOD_NUMBER:
        return QString();
    default:
        return {};
    }
}

std::optional<int> TextToInt(std::string_view text) {
    auto v = textToLongLong(text);
    // A value outside int, such as 3000000000, gives nullopt rather than wrapping.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

// Accepts a trimmed "true" or "false" in any case, else any integer: "0" is false and "$10" is
// true.
std::optional<bool> TextToBool(std::string_view text) {
    std::string_view s = trim(text);
    if (equalsAscii(s, "true"))
        return true;
    if (equalsAscii(s, "false"))
        return false;
    if (auto v = textToLongLong(s))
        return *v != 0;
    return std::nullopt;
}

std::optional<double> TextToDouble(std::string_view text) {
    std::string s(trim(text));
    // A decimal comma is accepted ("2,5" reads as 2.5), and a leading plus is skipped because
    // from_chars does not take one; infinities and NaN are refused.
    for (char& c : s)
        if (c == ',')
            c = '.';
    if (s.empty())
        return std::nullopt;
    const char* begin = s.data();
    if (*begin == '+')
        ++begin;
    double v = 0;
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string VariantToText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Booleans go out as 1 and 0, which TextToBool reads back.
        return value.toBool() ? "1" : "0";
    case QMetaType::Double:
    case QMetaType::Float:
        // Writes the shortest text that reads back to the same number, always with a dot.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest).toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toStdString();
    default:
        return value.toString().toStdString();
    }
}

// like only lends its type: the text is parsed for that type, and nullopt on failure lets readKey
// fall back to the default. Types with no case here, QString among them, keep the text as a
// string.
std::optional<QVariant> TextToVariant(std::string_view text, const QVariant& like) {
    switch (like.typeId()) {
    case QMetaType::Int:
        if (auto v = TextToInt(text))
            return QVariant(*v);
        return std::nullopt;
    case QMetaType::UInt: {
        auto v = textToLongLong(text);
        // Accepts 0 to 4294967295; "-1" is refused rather than wrapped.
        if (!v || *v < 0 || *v > std::numeric_limits<unsigned>::max())
            return std::nullopt;
        return QVariant(static_cast<unsigned>(*v));
    }
    case QMetaType::LongLong:
        if (auto v = textToLongLong(text))
            return QVariant(static_cast<qlonglong>(*v));
        return std::nullopt;
    case QMetaType::ULongLong: {
        auto v = textToLongLong(text);
        if (!v || *v < 0)
            return std::nullopt;
        return QVariant(static_cast<qulonglong>(*v));
    }
    case QMetaType::Bool:
        if (auto v = TextToBool(text))
            return QVariant(*v);
        return std::nullopt;
    case QMetaType::Double:
    case QMetaType::Float:
        if (auto v = TextToDouble(text))
            return QVariant(*v);
        return std::nullopt;
    case QMetaType::QByteArray:
        return QVariant(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    case QMetaType::QChar: {
        QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // Needs exactly one character after UTF-8 decoding, so "Ж" fits but "ab" does not.
        if (s.size() != 1)
            return std::nullopt;
        return QVariant(s.at(0));
    }
    case QMetaType::Char:
        // The plain Char type takes exactly one byte.
        if (text.size() != 1)
            return std::nullopt;
        return QVariant::fromValue(text[0]);
    default:
        return QVariant(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

TSettings::TSettings(std::string iniFileName)
    : ini_(std::make_unique<IniFile>(std::move(iniFileName))) {}

TSettings::~TSettings() = default;

std::string TSettings::FileName() const {
    std::lock_guard lock(mutex_);
    return ini_->path();
}

void TSettings::SetFileName(std::string iniFileName) {
    // The new IniFile is built before locking, so the lock is held only for the swap; readers see
    // either the old file or the new one.
    auto ini = std::make_unique<IniFile>(std::move(iniFileName));
    std::lock_guard lock(mutex_);
    ini_ = std::move(ini);
}

std::optional<std::string> TSettings::rawValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return ini_->value(kSettingsSection, key);
}

bool TSettings::writeRaw(const std::string& key, const std::string& text) {
    std::lock_guard lock(mutex_);
    return ini_->writeString(kSettingsSection, key, text);
}

QVariant TSettings::readKey(const std::string& key, const QVariant& def) const {
    auto text = rawValue(key);
    // A key that is present but empty counts as missing, so the default is returned.
    if (!text || text->empty())
        return def;
    if (auto v = TextToVariant(*text, def))
        return *v;
    return def;
}

QVariant TSettings::ReadValue(TSettingsID id, const QVariant& def) const {
    return readKey(SettingName(id), def);
}

QVariant TSettings::ReadIndexedValue(TSettingsID id, int index, const QVariant& def) const {
    return readKey(IndexedSettingName(id, index), def);
}

bool TSettings::WriteValue(TSettingsID id, const QVariant& value) {
    return writeRaw(SettingName(id), VariantToText(value));
}

bool TSettings::WriteIndexedValue(TSettingsID id, int index, const QVariant& value) {
    return writeRaw(IndexedSettingName(id, index), VariantToText(value));
}

// The typed overloads wrap the default in a QVariant of its type: ReadValue(id, 5) parses the text
// as int and gives 5 back when it does not parse.
int TSettings::ReadValue(TSettingsID id, int def) const {
    return ReadValue(id, QVariant(def)).toInt();
}
bool TSettings::ReadValue(TSettingsID id, bool def) const {
    return ReadValue(id, QVariant(def)).toBool();
}
std::string TSettings::ReadValue(TSettingsID id, const std::string& def) const {
    return ReadValue(id, QVariant(QString::fromStdString(def))).toString().toStdString();
}
std::string TSettings::ReadValue(TSettingsID id, const char* def) const {
    // A null pointer is taken as an empty default.
    return ReadValue(id, std::string(def ? def : ""));
}
int TSettings::ReadIndexedValue(TSettingsID id, int index, int def) const {
    return ReadIndexedValue(id, index, QVariant(def)).toInt();
}
bool TSettings::ReadIndexedValue(TSettingsID id, int index, bool def) const {
    return ReadIndexedValue(id, index, QVariant(def)).toBool();
}
std::string TSettings::ReadIndexedValue(TSettingsID id, int index, const std::string& def) const {
    return ReadIndexedValue(id, index, QVariant(QString::fromStdString(def)))
        .toString()
        .toStdString();
}
std::string TSettings::ReadIndexedValue(TSettingsID id, int index, const char* def) const {
    return ReadIndexedValue(id, index, std::string(def ? def : ""));
}

namespace {

std::string objectSection(TSettingsID id, bool indexed, int index) {
    std::string s = SettingName(id);
    // The index is appended with no underscore, unlike IndexedSettingName: index 3 gives the
    // section "SID_MAIN_LISTVIEW_FONT3".
    if (indexed)
        s += std::to_string(index);
    return s;
}

std::optional<QVariant> textToProperty(const QMetaProperty& p, const std::string& text) {
    if (p.isFlagType()) {
        QMetaEnum e = p.enumerator();
        QByteArray keys = QByteArray::fromStdString(text);
        // "[fsBold, fsItalic]" becomes "fsBold|fsItalic" for keysToValue; an empty text means no
        // flags are set, and an unknown name rejects the whole text.
        keys.replace('[', "").replace(']', "").replace(',', '|').replace(' ', "");
        bool ok = false;
        int v = keys.isEmpty() ? 0 : e.keysToValue(keys.constData(), &ok);
        if (!keys.isEmpty() && !ok)
            return std::nullopt;
        return QVariant(v);
    }
    if (p.isEnumType()) {
        bool ok = false;
        // Takes one key name, trimmed and matched as written, e.g. "fpFixed".
        int v = p.enumerator().keyToValue(std::string(trim(text)).c_str(), &ok);
        if (!ok)
            return std::nullopt;
        return QVariant(v);
    }
    // Other properties parse like a read with a default of the property's type.
    QVariant like(p.metaType());
    return TextToVariant(text, like);
}

std::string propertyToText(const QMetaProperty& p, const QVariant& value) {
    if (p.isFlagType()) {
        QByteArray keys = p.enumerator().valueToKeys(value.toInt());
        // valueToKeys joins with "|"; commas give the stored form "fsBold,fsItalic", without
        // brackets, which textToProperty reads back.
        keys.replace('|', ',');
        return keys.toStdString();
    }
    if (p.isEnumType()) {
        const char* key = p.enumerator().valueToKey(value.toInt());
        // A value with no key name is stored as its number.
        return key ? key : std::to_string(value.toInt());
    }
    return VariantToText(value);
}

bool storable(const QMetaProperty& p) {
    // Only properties that can be read and written and are marked stored, and are of an enum or a
    // listed type, take part in both loading and saving.
    return p.isReadable() && p.isWritable() && p.isStored() &&
           (p.isEnumType() || storableType(p.metaType().id()));
}

} // namespace

bool TSettings::LoadObject(TSettingsID id, bool indexed, int index, QObject& object) const {
    const std::string section = objectSection(id, indexed, index);
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& key : ini_->keys(section))
            if (auto v = ini_->value(section, key))
                pairs.emplace_back(key, *v);
    }
    // An absent or empty section returns false and leaves the object as it was.
    if (pairs.empty())
        return false;
    const QMetaObject* mo = object.metaObject();
    // Counting starts after QObject's own properties, so objectName is never loaded or saved.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        if (!storable(p))
            continue;
        for (const auto& [key, text] : pairs) {
            // Keys match property names without regard to ASCII case, and the first match wins; a
            // text that does not parse leaves the property unchanged but still ends the search.
            if (!equalsAscii(key, p.name()))
                continue;
            if (auto v = textToProperty(p, text))
                p.write(&object, *v);
            break;
        }
    }
    // Returns true whenever the section had keys, even if none matched a property.
    return true;
}

bool TSettings::SaveObject(TSettingsID id, bool indexed, int index, const QObject& object) {
    const std::string section = objectSection(id, indexed, index);
    const QMetaObject* mo = object.metaObject();
    bool ok = true;
    // The lock is held over the whole pass, so the object's keys go into the file together.
    std::lock_guard lock(mutex_);
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        if (!storable(p))
            continue;
        // Every property is written even after a failure; one failed write makes the result false.
        ok = ini_->writeString(section, p.name(), propertyToText(p, p.read(&object))) && ok;
    }
    return ok;
}

TSettings& MainSettings() {
    // Until start-up names the main INI, the program's fallback name.
    static TSettings settings("Settings.ini");
    return settings;
}

// Each pass first asks every handler for the value on show (TR_GET_SHOWN). A snapshot hands that
// value back with TR_LOAD_SHOWN and keeps it as it stands afterwards. A commit calls TR_APPLY only
// when a snapshot exists and differs from the value shown, and a revert calls TR_CANCELLED. Commit
// and revert both drop the kept value; other modes do nothing.
void TrackSettings(int mode, std::vector<TTrackedSetting>& settings) {
    if (mode != TM_SNAPSHOT && mode != TM_COMMIT && mode != TM_REVERT)
        return;
    for (TTrackedSetting& s : settings) {
        // Settings without a handler are passed over and keep their snapshot.
        if (!s.handler)
            continue;
        try {
            QVariant value;
            s.handler(TR_GET_SHOWN, value);
            if (mode == TM_SNAPSHOT) {
                s.handler(TR_LOAD_SHOWN, value);
                s.snapshot = value;
            } else if (mode == TM_COMMIT) {
                // With no snapshot, because there was no earlier TM_SNAPSHOT or it threw, nothing
                // is applied.
                if (s.snapshot && *s.snapshot != value)
                    s.handler(TR_APPLY, value);
                s.snapshot.reset();
            } else {
                s.handler(TR_CANCELLED, value);
                s.snapshot.reset();
            }
        } catch (...) {
            s.snapshot.reset();
        }
    }
}

} // namespace zelan
