#pragma once
// The program's options: one key per setting in section "ID_SETTINGS" of the
// main INI, stored as text. A reader gives a default of the type it wants back;
// a missing, empty or unconvertible value yields that default.
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace zelan {

class IniFile;

// The order is part of the stored format: a name that cannot be had is written
// as the decimal member number.
enum TSettingsID : int {
    SID_USER_PANEL_SPLIT,
    SID_MAIN_MAX_CALLS_COUNT,
    SID_REPORT_AUTOSHOW,
    SID_REPORT_AUTOSAVE,
    SID_NOT_CONFIRM_EDIT_ABONLIST,
    SID_LOG_SYSTEM,
    SID_ABONENT_CONFIRMATION,
    SID_USER_DROP_LINES,
    SID_TYPE_LINE,
    SID_DIAL_MODE,
    SID_WAIT_DIAL_TONE,
    SID_LINE_PREFIX1,
    SID_LINE_PREFIX1_WAIT_DIAL_TONE,
    SID_LINE_PREFIX2,
    SID_LINE_PREFIX2_WAIT_DIAL_TONE,
    SID_LINE_PREFIX3,
    SID_LINE_PREFIX3_WAIT_DIAL_TONE,
    SID_LINE_ENABLED,
    SID_SIGNAL_DIAL_TONE_PAUSE,
    SID_SIGNAL_REDIAL_PAUSE,
    SID_SIGNAL_KPW_WAIT,
    SID_SIGNAL_BUSY_TIME,
    SID_SIGNAL_NO_TONE_TIME,
    SID_SIGNAL_CONFIRM_PAUSE,
    SID_SIGNAL_MESSAGES_COUNT,
    SID_COLORS_BACKGROUND,
    SID_COLORS_FOREGROUND,
    SID_COLORS_FONT_STYLE,
    SID_MAIN_LISTVIEW_FONT,
    SID_FIELDS_NAMES,
    SID_ARU_LEVEL_VALUE,
    SID_IMPORT_DIR,
    SID_LISTEN_TYPE,
    SID_REPORT_SAVEAS_INITIALDIR,
    SID_SIGNAL_DTMF_AMPLITUDE,
    SID_PANEL_FIELDLABELS_WIDTH,
    SID_DETECT_DTMF_AFTER_CONFIRMATION,
    SID_DEBUG_DUMP,
    SID_CONFIRM_METHOD_NUMBER_COUNT,
    SID_CONFIRM_METHOD_NUMBER,
    SID_CONFIRM_METHOD_METHOD,
    SID_DEFAULT_CONFIRM_METHOD,
    SID_LINE_TYPE,
};

inline constexpr int kSettingsCount = 43;
inline constexpr const char* kSettingsSection = "ID_SETTINGS";

// Colours are stored as the Windows colour integer: red in the low byte.
constexpr int ColorToInt(int r, int g, int b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
inline constexpr int kColorBlack = ColorToInt(0, 0, 0);
inline constexpr int kColorYellow = ColorToInt(255, 255, 0);
inline constexpr int kColorLime = ColorToInt(0, 255, 0);
inline constexpr int kColorRed = ColorToInt(255, 0, 0);
inline constexpr int kColorWhite = ColorToInt(255, 255, 255);

// Font style integer: bold in the low byte, italic in the second byte.
constexpr int FontStyleToInt(bool bold, bool italic) {
    return (bold ? 1 : 0) | (italic ? 256 : 0);
}
constexpr bool FontStyleBold(int style) {
    return (style & 0xFF) != 0;
}
constexpr bool FontStyleItalic(int style) {
    return (style & 0xFF00) != 0;
}

// The member's name ("SID_DIAL_MODE"); the decimal number for a value outside the enumeration.
std::string SettingName(int id);
// Name + "_" + index.
std::string IndexedSettingName(int id, int index);

// The documented default of a key (index for the indexed ones); an invalid variant
// where the default depends on the caller (a window width, a folder) or nothing reads it.
QVariant DefaultValue(TSettingsID id, int index = 0);

// Conversions of stored texts; nullopt when the text is not of that type.
std::optional<int> TextToInt(std::string_view text);
std::optional<bool> TextToBool(std::string_view text);
std::optional<double> TextToDouble(std::string_view text);
// The text form a value is written in (Booleans "1"/"0").
std::string VariantToText(const QVariant& value);
// `text` converted to the type of `like`; nullopt when it cannot be.
std::optional<QVariant> TextToVariant(std::string_view text, const QVariant& like);

class TSettings {
public:
    explicit TSettings(std::string iniFileName);
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    std::string FileName() const;
    void SetFileName(std::string iniFileName);

    // The key's text converted to the default's type; the default when the key is
    // missing, empty or not convertible.
    QVariant ReadValue(TSettingsID id, const QVariant& def) const;
    QVariant ReadIndexedValue(TSettingsID id, int index, const QVariant& def) const;
    bool WriteValue(TSettingsID id, const QVariant& value);
    bool WriteIndexedValue(TSettingsID id, int index, const QVariant& value);

    // Typed forms of the same.
    int ReadValue(TSettingsID id, int def) const;
    bool ReadValue(TSettingsID id, bool def) const;
    std::string ReadValue(TSettingsID id, const std::string& def) const;
    std::string ReadValue(TSettingsID id, const char* def) const;
    int ReadIndexedValue(TSettingsID id, int index, int def) const;
    bool ReadIndexedValue(TSettingsID id, int index, bool def) const;
    std::string ReadIndexedValue(TSettingsID id, int index, const std::string& def) const;
    std::string ReadIndexedValue(TSettingsID id, int index, const char* def) const;

    // Every stored, writable property of the object in the section named after the
    // setting (the index follows directly when indexed). A property whose text does
    // not convert is skipped. False when the section is missing or empty.
    bool LoadObject(TSettingsID id, bool indexed, int index, QObject& object) const;
    bool SaveObject(TSettingsID id, bool indexed, int index, const QObject& object);
    bool LoadSettingsObject(TSettingsID id, QObject& object) const {
        return LoadObject(id, false, 0, object);
    }
    bool SaveSettingsObject(TSettingsID id, const QObject& object) {
        return SaveObject(id, false, 0, object);
    }

private:
    std::optional<std::string> rawValue(const std::string& key) const;
    bool writeRaw(const std::string& key, const std::string& text);
    QVariant readKey(const std::string& key, const QVariant& def) const;

    mutable std::mutex mutex_;
    std::unique_ptr<IniFile> ini_;
};

// The main INI of the running program; start-up names its file.
TSettings& MainSettings();

// Settings windows: a snapshot of every shown value when the window opens, and on
// OK only the values that changed are stored.
enum TTrackRequest : int {
    TR_GET_SHOWN = 0,  // give the value the window shows
    TR_LOAD_SHOWN = 1, // show the stored setting and give it
    TR_APPLY = 2,      // store and apply the given value
    TR_CANCELLED = 3,  // the edit was cancelled
};
enum TTrackMode : int { TM_SNAPSHOT = 0, TM_COMMIT = 1, TM_REVERT = 2 };

struct TTrackedSetting {
    std::function<void(TTrackRequest request, QVariant& value)> handler;
    std::optional<QVariant> snapshot;
};

// Failures inside a handler are swallowed so one bad control cannot stop the others.
void TrackSettings(int mode, std::vector<TTrackedSetting>& settings);

} // namespace zelan
