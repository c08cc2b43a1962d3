#pragma once
// One telephone line of a board: its dialling settings, its seizure for the run,
// the subscriber it is calling and the last state read from the driver. The
// engine knows no widgets: a status row shows the line through TLineRowView.
// Every field may be read from any thread; the run's worker writes the call
// fields, the window thread the settings.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "subscribers/UserListItem.h"
#include "texts/LineState.h"

namespace zelan {

class TSettings;

// The seven time parameters and the touch-tone amplitude: 5, 3, 30, 3, 30, 5, 3, 1.
inline constexpr std::array<std::int32_t, 8> TimeParamDefaults = {5, 3, 30, 3, 30, 5, 3, 1};

// A line's dialling settings, each an indexed setting with the line's index.
struct TLineSettings {
    std::int32_t WaitDialTone = 0; // 1: wait for the dial tone before dialling
    std::int32_t Prefix1 = -1;     // exit prefixes, -1 none
    std::int32_t Prefix1Wait = 1;  // 1: wait for a dial tone after the prefix
    std::int32_t Prefix2 = -1;
    std::int32_t Prefix2Wait = 1;
    std::int32_t Prefix3 = -1;
    std::int32_t Prefix3Wait = 1;
    std::int32_t Enabled = 1;  // takes part in runs
    std::int32_t LineType = 0; // for setLineType
    std::int32_t DialMode = 1; // for CallAbonent: 0 pulse, 1 tone
    std::array<std::int32_t, 7> TimeParams = {5, 3, 30, 3, 30, 5, 3};
    std::int32_t DtmfLevel = 1;

    bool operator==(const TLineSettings&) const = default;
};

// The number with only "#", ",", "0" to "9" and "w" kept.
std::string FilterNumber(std::string_view number);
// The dial string of a filtered number: waits and exit prefixes first.
std::string BuildDialString(std::string_view filtered, const TLineSettings& s);

// The line's row in the status window. Calls come from the thread that changes the
// line (the run's worker too): an implementation hands them to its window's thread.
class TLineRowView {
public:
    virtual ~TLineRowView() = default;
    virtual void ShowState(const TLineStateLook& look) = 0;
    virtual void ShowNumber(const std::string& dialString) = 0;
    virtual void ShowName(const std::string& name) = 0;
    // The number and name panels and the listen button.
    virtual void SetCallControlsVisible(bool visible) = 0;
};

class TZELANLine {
public:
    TZELANLine(std::int32_t board, std::int32_t channel) : Board(board), Channel(channel) {}
    TZELANLine(const TZELANLine&) = delete;
    TZELANLine& operator=(const TZELANLine&) = delete;

    const std::int32_t Board;
    const std::int32_t Channel;

    TLineSettings Settings() const;
    void SetSettings(const TLineSettings& s);
    // The line's settings with index `index`, each missing key taking its default.
    void LoadSettings(const TSettings& settings, int index);
    bool SaveSettings(TSettings& settings, int index) const;

    TUserListItemPtr Subscriber() const;
    void SetSubscriber(TUserListItemPtr s);

    std::atomic<bool> Assigned{false};
    std::atomic<TLineState> State{0};
    std::atomic<std::uint8_t> Flag{0};
    std::atomic<TLineState> Result{0};

    // The row that shows the line (nullptr: none). The view must outlive its use.
    void SetView(TLineRowView* view);

    // Seizes / releases the line for the run (AssignLine / FreeLine) and shows or
    // hides the row's call controls. The driver's result is returned.
    std::int32_t Assign();
    std::int32_t Release();
    // The status text and colours of State, shown in the row; nothing for an
    // unknown code (the row keeps what it showed).
    std::optional<TLineStateLook> ShowState();
    // The confirmation method for the current subscriber (0 with none).
    std::int32_t ConfirmMethodOf() const;
    // The dial string of a subscriber's number on this line.
    std::string DialStringFor(const TUserListItem& subscriber) const;
    // Calls the current subscriber: the row shows the dial string and the name, the
    // subscriber is in a call, CallAbonent is asked (its result is not looked at).
    // The caller holds whatever lock guards the subscriber items. Returns the dial
    // string; empty with no subscriber.
    std::string Dial();

private:
    mutable std::mutex mutex_; // settings, subscriber and view
    TLineSettings settings_;
    TUserListItemPtr subscriber_;
    TLineRowView* view_ = nullptr;
};

} // namespace zelan
