/*
 * Implements the language texts. The header's X-macro lists are expanded here into counting and
 * visiting code, and the rest is built on visit. loadFile walks every text in reading order and
 * reads each from the INI file, with a default taken from kReadDefaults or from an untouched
 * built-in copy. languageFileName locates that file through the program INI. The composed-caption
 * helpers join loaded texts, changing case in CP1251.
 */
#include "LanguageTexts.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "Cp1251.h"
#include "IniFile.h"
#include "Paths.h"

namespace zelan {

namespace {

// One entry of kReadDefaults. Section and key are compared without regard to case by
// languageReadDefault.
struct ReadDefault {
    const char* section;
    const char* key;
    const char* value;
};

// Where the read passes another default than the built-in value.
constexpr ReadDefault kReadDefaults[] = {
    {"Zelan", "textAllAbonents", "Все абоненты"},
    {"fAdvancedParam", "textDefaultConfirm", "Подтверждение по умолчанию"},
    {"Main", "textAdvancedParam", "Дополнительные параметры..."},
    {"HardwareInfo", "textSogl", "Согласователь"},
    {"fNotifyParam", "textMaxAlarmLong", "Максимальная длительность оповещения:"},
    {"WaveRecorder", "textRecordDeviceError", "Не возможно открыть устройство"},
    {"WaveRecorder", "textCannotStartRecord", "Не возможно запустить запись"},
};

// Stored framed by a bell character and a blank on each side.
std::string wrapAllAbonents(const std::string& v) {
    // Lets the file hold the plain text while the member keeps the framed form of its built-in
    // value.
    return "\a " + v + " \a";
}

bool isAllAbonents(std::string_view section, std::string_view key) {
    return section == "Zelan" && key == "textAllAbonents";
}

// Measures in CP1251 bytes, one per character, not in UTF-8 bytes. A 120-letter Cyrillic text (240
// UTF-8 bytes, 120 in CP1251) is cut to its first 100 letters, while a 90-letter one comes back
// unchanged.
std::string cut(std::string utf8, std::size_t chars) {
    const std::string cp = cp1251::fromUtf8(utf8);
    if (cp.size() <= chars) {
        return utf8;
    }
    return cp1251::toUtf8(cp.substr(0, chars));
}

// A default-constructed instance is never loaded, so it always holds the built-in values that
// loadFile falls back to.
const LanguageTexts& builtIn() {
    static const LanguageTexts t;
    return t;
}

} // namespace

#define ZELAN_LANG_COUNT_ONE(key, value) +1
#define ZELAN_LANG_COUNT_SECTION(name, list, member) list(ZELAN_LANG_COUNT_ONE)
// Each X entry expands to "+1", giving "0 +1 +1 ..." over every section. RPDialog, for example,
// adds 4.
std::size_t LanguageTexts::count() {
    return 0 ZELAN_LANG_SECTIONS(ZELAN_LANG_COUNT_SECTION);
}
#undef ZELAN_LANG_COUNT_SECTION

#define ZELAN_LANG_COUNT_SECTION(name, list, member) +1
// The same trick one level up: each S expands to "+1", so RPDialog adds 1.
std::size_t LanguageTexts::sectionCount() {
    return 0 ZELAN_LANG_SECTIONS(ZELAN_LANG_COUNT_SECTION);
}
#undef ZELAN_LANG_COUNT_SECTION
#undef ZELAN_LANG_COUNT_ONE

#define ZELAN_LANG_VISIT_ONE(key, value) f(sectionName, #key, section.key);
#define ZELAN_LANG_VISIT_SECTION(name, list, member)                                               \
    {                                                                                              \
        const char* sectionName = name;                                                            \
        auto& section = member;                                                                    \
        list(ZELAN_LANG_VISIT_ONE)                                                                 \
    }
// Each text is visited once, in section order and then entry order. The key string is the
// stringified member name, and the value is a reference to the member, which is what lets loadFile
// assign through it.
void LanguageTexts::visit(const Visitor& f) {
    ZELAN_LANG_SECTIONS(ZELAN_LANG_VISIT_SECTION)
}
void LanguageTexts::visit(const ConstVisitor& f) const {
    ZELAN_LANG_SECTIONS(ZELAN_LANG_VISIT_SECTION)
}
#undef ZELAN_LANG_VISIT_SECTION
#undef ZELAN_LANG_VISIT_ONE

// A linear scan over every text that keeps the first match. The section and key together pick the
// text, as the same key can appear in several sections.
const std::string* LanguageTexts::find(std::string_view section, std::string_view key) const {
    const std::string* found = nullptr;
    visit([&](const char* s, const char* k, const std::string& v) {
        if (!found && cp1251::equalsNoCase(s, section) && cp1251::equalsNoCase(k, key)) {
            found = &v;
        }
    });
    return found;
}

std::string* LanguageTexts::find(std::string_view section, std::string_view key) {
    // Casting away const is valid here because this overload is called on a non-const object.
    return const_cast<std::string*>(std::as_const(*this).find(section, key));
}

const char* languageReadDefault(std::string_view section, std::string_view key) {
    for (const auto& d : kReadDefaults) {
        if (cp1251::equalsNoCase(d.section, section) && cp1251::equalsNoCase(d.key, key)) {
            return d.value;
        }
    }
    return nullptr;
}

// The file is checked before the loop so that a missing path leaves every text untouched and
// returns false.
bool LanguageTexts::loadFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    // The built-in values in reading order, matched to the reads by position.
    std::vector<const std::string*> builtInValues;
    // Pointers into the static built-in copy rather than into *this. A second file therefore falls
    // back to built-in values, not to those of an earlier file.
    builtInValues.reserve(count());
    builtIn().visit(
        [&](const char*, const char*, const std::string& v) { builtInValues.push_back(&v); });
    try {
        const IniFile ini(path);
        std::size_t n = 0;
        // n advances in step with visit, so builtInValues[n] is the built-in value of the same
        // section and key. Both walks use the same expansion order.
        visit([&](const char* section, const char* key, std::string& value) {
            const char* def = languageReadDefault(section, key);
            std::string read =
                ini.readString(section, key, def ? std::string(def) : *builtInValues[n]);
            ++n;
            // The read default for textAllAbonents is "Все абоненты". After wrapping it becomes
            // "\a Все абоненты \a", the same as the built-in value.
            value = isAllAbonents(section, key) ? wrapAllAbonents(read) : std::move(read);
        });
    } catch (...) {
        // The texts read so far keep their new values, the rest their old ones.
    }
    return true;
}

LanguageTexts& languageTexts() {
    static LanguageTexts t;
    return t;
}

// The product name goes through the same check as fileProductName before it is used to build the
// INI file name.
std::string languageFileName(const std::string& exeDir, const std::string& productName) {
    std::string product = productName;
    if (product.empty() || !paths::isSafeName(product)) {
        product = "ZELAN";
    }
    const auto ini = paths::findNoCase(exeDir, product + ".ini");
    if (!ini) {
        return {};
    }
    // Backslashes become forward slashes, so a Windows-style "lang\ru.ini" is split into parts by
    // std::filesystem.
    std::string value = IniFile(*ini).readString("Language", "File", "");
    for (char& c : value) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (value.empty()) {
        return {};
    }
    // A sub-folder is allowed; a way out of the executable's folder is not.
    for (const auto& part : std::filesystem::path(value)) {
        if (part == "..") {
            return {};
        }
    }
    const std::filesystem::path full = std::filesystem::path(paths::join(exeDir, value));
    // The file name is matched without regard to case in its folder. When nothing matches, the
    // joined path is returned as it is, and loadFile then finds no file.
    if (auto found = paths::findNoCase(full.parent_path().string(), full.filename().string())) {
        return *found;
    }
    return full.string();
}

void LoadLanguage(const std::string& exeDir, const std::string& productName, LanguageTexts& into) {
    const std::string file = languageFileName(exeDir, productName);
    if (!file.empty()) {
        into.loadFile(file);
    }
}

std::string negated(const LanguageTexts& t, std::string_view other) {
    return t.zelan.textNot + " " + cp1251::toLower(other);
}

std::string notifyButtonCaption(const LanguageTexts& t) {
    return t.zelan.textBegin + " " + cp1251::toUpper(t.zelan.textAlarm);
}

std::string disabledLineText(const LanguageTexts& t) {
    return t.zelan.textLine + " " + cp1251::toLower(t.logViewer.textIsNot) + " " +
           cp1251::toLower(t.logViewer.textActiveF);
}

// Indices 4 and 7 share textPause, and index 5 is a fixed word that is not loaded from the file.
// Each text is then limited to 100 CP1251 characters.
std::array<std::string, 16> logViewerResultTexts(const LanguageTexts& t) {
    const auto& z = t.zelan;
    const auto& v = t.logViewer;
    std::array<std::string, 16> r = {
        z.textLine + " " + v.textIsNot + " " + v.textActiveF,
        z.textLine + " " + v.textDisabledF,
        v.textNumbera,
        v.textToneTest,
        v.textPause,
        "Redial",
        v.textNoLine,
        v.textPause,
        v.textKPVTest,
        v.textBusy,
        v.textNoSignal,
        z.textAlarm,
        v.textMessage,
        z.textConfirmation,
        z.textAlarmed,
        t.rpDialog.textNo + " " + cp1251::toLower(z.textConfirmation),
    };
    for (auto& s : r) {
        s = cut(s, 100);
    }
    return r;
}

} // namespace zelan
