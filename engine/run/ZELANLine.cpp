/*
 * Holds one line's settings, its current subscriber and the row view that shows it, all three
 * behind one mutex; settings and subscriber are handed out as copies, so a caller works on a
 * snapshot while another thread replaces them. Settings are loaded and saved as indexed entries
 * under the line's index. Dialing filters the subscriber's number to dialable characters, adds the
 * line's prefixes, shows the result in the view and passes it to the board with the subscriber's
 * confirm method. Assign and Release claim or free the board channel and show or hide the call
 * controls.
 */
#include "ZELANLine.h"

#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"
#include "zelan.h"

namespace zelan {

namespace {

// Read and written in parallel with TimeParams: entry i is the key of TimeParams[i], while the
// DTMF level takes the eighth default, TimeParamDefaults[7].
constexpr TSettingsID kTimeParamKeys[7] = {
    SID_SIGNAL_DIAL_TONE_PAUSE, SID_SIGNAL_REDIAL_PAUSE, SID_SIGNAL_KPW_WAIT,
    SID_SIGNAL_BUSY_TIME,       SID_SIGNAL_NO_TONE_TIME, SID_SIGNAL_CONFIRM_PAUSE,
    SID_SIGNAL_MESSAGES_COUNT,
};

bool startsWith(const std::string& s, const char* p) {
    // Searching backwards from position 0 can match only at the start, so "#2123" starts with "#2"
    // while "1#2" does not.
    return s.rfind(p, 0) == 0;
}

void appendPrefix(std::string& out, std::int32_t prefix, std::int32_t wait) {
    // A prefix of -1 adds nothing, not even its wait; prefix 9 with wait 1 adds "9w".
    if (prefix != -1) {
        out += std::to_string(prefix);
        if (wait == 1) {
            out += 'w';
        }
    }
}

} // namespace

std::string FilterNumber(std::string_view number) {
    std::string out;
    for (char c : number) {
        // Only digits, '#', ',' and 'w' are kept, so "+7 (495) 12-34" becomes "74951234".
        if (c == '#' || c == ',' || c == 'w' || (c >= '0' && c <= '9')) {
            out += c;
        }
    }
    return out;
}

std::string BuildDialString(std::string_view filtered, const TLineSettings& s) {
    std::string out;
    if (s.WaitDialTone == 1) {
        out += 'w';
    }
    std::string number(filtered);
    // A number of fewer than two characters is dialled as it is, with no prefix.
    if (number.size() >= 2) {
        if (number[0] != '#') {
            appendPrefix(out, s.Prefix1, s.Prefix1Wait);
        } else {
            // Each marker is tested on the number as the one before left it.
            if (startsWith(number, "#0")) {
                // "#0" is removed with no prefix. "#0#2123" with Prefix2 8 and wait 1 becomes
                // "#2123", then "123" after "8w", and dials "8w123". A leading '#' that starts no
                // marker stays in the number and gets no prefix.
                number.erase(0, 2);
            }
            if (startsWith(number, "#2")) {
                number.erase(0, 2);
                appendPrefix(out, s.Prefix2, s.Prefix2Wait);
            }
            if (startsWith(number, "#3")) {
                number.erase(0, 2);
                appendPrefix(out, s.Prefix3, s.Prefix3Wait);
            }
        }
    }
    return out + number;
}

TLineSettings TZELANLine::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void TZELANLine::SetSettings(const TLineSettings& s) {
    std::lock_guard lock(mutex_);
    settings_ = s;
}

void TZELANLine::LoadSettings(const TSettings& st, int index) {
    const TLineSettings d;
    TLineSettings s;
    // Every field is read into a local copy and stored with one SetSettings call, so a reader
    // never sees a half-loaded line; a missing entry takes the default-constructed value.
    s.WaitDialTone = st.ReadIndexedValue(SID_WAIT_DIAL_TONE, index, d.WaitDialTone);
    s.Prefix1 = st.ReadIndexedValue(SID_LINE_PREFIX1, index, d.Prefix1);
    s.Prefix1Wait = st.ReadIndexedValue(SID_LINE_PREFIX1_WAIT_DIAL_TONE, index, d.Prefix1Wait);
    s.Prefix2 = st.ReadIndexedValue(SID_LINE_PREFIX2, index, d.Prefix2);
    s.Prefix2Wait = st.ReadIndexedValue(SID_LINE_PREFIX2_WAIT_DIAL_TONE, index, d.Prefix2Wait);
    s.Prefix3 = st.ReadIndexedValue(SID_LINE_PREFIX3, index, d.Prefix3);
    s.Prefix3Wait = st.ReadIndexedValue(SID_LINE_PREFIX3_WAIT_DIAL_TONE, index, d.Prefix3Wait);
    s.Enabled = st.ReadIndexedValue(SID_LINE_ENABLED, index, d.Enabled);
    s.LineType = st.ReadIndexedValue(SID_LINE_TYPE, index, d.LineType);
    s.DialMode = st.ReadIndexedValue(SID_DIAL_MODE, index, d.DialMode);
    for (std::size_t i = 0; i < s.TimeParams.size(); ++i) {
        s.TimeParams[i] = st.ReadIndexedValue(kTimeParamKeys[i], index, TimeParamDefaults[i]);
    }
    s.DtmfLevel = st.ReadIndexedValue(SID_SIGNAL_DTMF_AMPLITUDE, index, TimeParamDefaults[7]);
    SetSettings(s);
}

bool TZELANLine::SaveSettings(TSettings& st, int index) const {
    const TLineSettings s = Settings();
    bool ok = true;
    auto put = [&](TSettingsID id, std::int32_t v) {
        // The write comes before && ok, so every entry is still written after one fails, and the
        // result is false if any write failed.
        ok = st.WriteIndexedValue(id, index, QVariant(int(v))) && ok;
    };
    put(SID_WAIT_DIAL_TONE, s.WaitDialTone);
    put(SID_LINE_PREFIX1, s.Prefix1);
    put(SID_LINE_PREFIX1_WAIT_DIAL_TONE, s.Prefix1Wait);
    put(SID_LINE_PREFIX2, s.Prefix2);
    put(SID_LINE_PREFIX2_WAIT_DIAL_TONE, s.Prefix2Wait);
    put(SID_LINE_PREFIX3, s.Prefix3);
    put(SID_LINE_PREFIX3_WAIT_DIAL_TONE, s.Prefix3Wait);
    put(SID_LINE_ENABLED, s.Enabled);
    put(SID_LINE_TYPE, s.LineType);
    put(SID_DIAL_MODE, s.DialMode);
    for (std::size_t i = 0; i < s.TimeParams.size(); ++i) {
        put(kTimeParamKeys[i], s.TimeParams[i]);
    }
    put(SID_SIGNAL_DTMF_AMPLITUDE, s.DtmfLevel);
    return ok;
}

TUserListItemPtr TZELANLine::Subscriber() const {
    std::lock_guard lock(mutex_);
    return subscriber_;
}

void TZELANLine::SetSubscriber(TUserListItemPtr s) {
    std::lock_guard lock(mutex_);
    subscriber_ = std::move(s);
}

void TZELANLine::SetView(TLineRowView* view) {
    std::lock_guard lock(mutex_);
    view_ = view;
}

std::int32_t TZELANLine::Assign() {
    // Assigned is set whatever the driver returns; the driver call is made outside the mutex,
    // which is then held only to reach the view.
    const std::int32_t r = AssignLine(Board, Channel);
    Assigned = true;
    std::lock_guard lock(mutex_);
    if (view_) {
        view_->SetCallControlsVisible(true);
    }
    return r;
}

std::int32_t TZELANLine::Release() {
    const std::int32_t r = FreeLine(Board, Channel);
    Assigned = false;
    std::lock_guard lock(mutex_);
    if (view_) {
        view_->SetCallControlsVisible(false);
    }
    return r;
}

std::optional<TLineStateLook> TZELANLine::ShowState() {
    // The view is updated only when lineStateLook gives a look for the state.
    auto look = lineStateLook(State.load(), Assigned.load());
    std::lock_guard lock(mutex_);
    if (look && view_) {
        view_->ShowState(*look);
    }
    return look;
}

std::int32_t TZELANLine::ConfirmMethodOf() const {
    const TUserListItemPtr s = Subscriber();
    return s ? ConfirmMethodManager().MethodFor(s->ConfirmType, s->TLF) : 0;
}

std::string TZELANLine::DialStringFor(const TUserListItem& subscriber) const {
    return BuildDialString(FilterNumber(subscriber.TLF), Settings());
}

std::string TZELANLine::Dial() {
    const TUserListItemPtr s = Subscriber();
    if (!s) {
        return {};
    }
    const TLineSettings settings = Settings();
    const std::string dial = BuildDialString(FilterNumber(s->TLF), settings);
    {
        std::lock_guard lock(mutex_);
        if (view_) {
            view_->ShowNumber(dial);
            view_->ShowName(s->FIO);
        }
    }
    // The subscriber is marked in call before the board call, which is made outside the mutex.
    s->InCall = 1;
    CallAbonent(Board, Channel, dial.c_str(), settings.DialMode, 1, 2, ConfirmMethodOf());
    return dial;
}

} // namespace zelan
