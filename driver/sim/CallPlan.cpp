/*
 * Turns one call's dial string, outcome, confirmation settings and time parameters into the list
 * of line states the simulated line walks through, each with a length in milliseconds. planCall
 * runs a Builder once. The dial characters become line-test, pause and dialling phases. The
 * outcome then adds analysis, message and confirmation phases. finish appends the result state and
 * an optional redial pause, and sets the result. add merges a phase into the one before it when
 * the state repeats, so a run of digits forms a single dialling phase.
 */
#include "CallPlan.h"

#include <algorithm>
#include <string>

#include "zelan.h"

namespace zelan::sim {

namespace {

// These are the characters that reach the exchange: '0' to '9', '#' and '*'. digitsOf and
// validDialString use the same test.
bool isDigit(char ch) {
    return (ch >= '0' && ch <= '9') || ch == '#' || ch == '*';
}

class Builder {
public:
    explicit Builder(const CallSetup& s) : s_(s) {}

    CallPlan build() {
        const Outcome o = s_.step.outcome;
        // This plan skips finish, so result stays 0 and there is no hang-up phase.
        if (o == Outcome::NeverTaken) {
            // Nothing happens on the line; the caller keeps it free.
            plan_.phases.push_back({ZELAN_LS_FREE, 0});
            return std::move(plan_);
        }
        if (o == Outcome::NoLine) {
            add(ZELAN_LS_LINE_TEST, s_.timing.dialToneMs);
            return finish(ZELAN_LS_NO_LINE, false);
        }
        // Characters other than digits, ',', 'w' and 'W' are skipped. For "w12" with tone
        // dialling, this gives a line test of dialToneMs, then one dialling phase of 2 × digitMs.
        // With NoTone the plan stops at the first 'w', after a line test as long as the dial-tone
        // pause parameter.
        for (char ch : s_.dial) {
            if (ch == 'w' || ch == 'W') {
                if (o == Outcome::NoTone) {
                    add(ZELAN_LS_LINE_TEST, seconds(ZELAN_TP_DIAL_TONE_PAUSE));
                    return finish(ZELAN_LS_NO_DIAL_TONE, true);
                }
                add(ZELAN_LS_LINE_TEST, s_.timing.dialToneMs);
            } else if (ch == ',') {
                add(ZELAN_LS_NUMBER_PAUSE, s_.timing.commaMs);
            } else if (isDigit(ch)) {
                add(ZELAN_LS_DIALLING,
                    s_.toneDialling ? s_.timing.digitMs : s_.timing.pulseDigitMs);
                ++digits_;
            }
        }
        if (digits_ == 0) {
            // Nothing to dial: the line hears the exchange's tone until it gives up.
            add(ZELAN_LS_DIALLING, 0);
            return finish(ZELAN_LS_NO_ANSWER, false);
        }
        switch (o) {
        case Outcome::Busy:
            add(ZELAN_LS_BUSY_ANALYSIS,
                std::int64_t(std::max(1, param(ZELAN_TP_BUSY_TIME))) * s_.timing.busyToneMs);
            return finish(ZELAN_LS_BUSY, true);
        case Outcome::NoAnswer:
            add(ZELAN_LS_RINGBACK_ANALYSIS, seconds(ZELAN_TP_KPW_WAIT));
            return finish(ZELAN_LS_NO_ANSWER, false);
        case Outcome::NoTone:
            add(ZELAN_LS_RINGBACK_ANALYSIS, seconds(ZELAN_TP_NO_TONE_TIME));
            return finish(ZELAN_LS_NO_DIAL_TONE, true);
        default:
            return answered(o);
        }
    }

private:
    CallPlan answered(Outcome o) {
        const Timing& t = s_.timing;
        add(ZELAN_LS_RINGBACK_ANALYSIS, t.ringMs);
        const int rounds = std::max(1, param(ZELAN_TP_MESSAGES_COUNT));
        if (!s_.confirmOn) {
            for (int i = 0; i < rounds; ++i)
                add(ZELAN_LS_PLAYING_MESSAGE, t.messageMs);
            return finish(ZELAN_LS_NOTIFIED, false);
        }
        // Only bits 0 and 1 count, and a method with neither bit set is taken as touch-tone.
        int method = s_.confirmMethod & ZELAN_CONFIRM_EITHER;
        if (method == 0)
            method = ZELAN_CONFIRM_DTMF;
        // Notified turns into the confirmation the method allows, with touch-tone preferred when
        // both are allowed.
        if (o == Outcome::Notified)
            o = (method & ZELAN_CONFIRM_DTMF) ? Outcome::Dtmf : Outcome::Hangup;
        const bool accepted = (o == Outcome::Dtmf && (method & ZELAN_CONFIRM_DTMF)) ||
                              (o == Outcome::Hangup && (method & ZELAN_CONFIRM_HANGUP));
        if (accepted) {
            add(ZELAN_LS_PLAYING_MESSAGE, t.messageMs);
            add(ZELAN_LS_ASKING_CONFIRMATION, t.promptMs);
            add(ZELAN_LS_CONFIRMATION, t.confirmMs);
            // The flag is set only when the rule's step asked for it and advanced touch-tone is
            // on.
            plan_.flag = (s_.step.flag && s_.advancedDtmf) ? 1 : 0;
            return finish(ZELAN_LS_NOTIFIED, false);
        }
        if (o == Outcome::Hangup) {
            // Hangs up after the prompt, which this method does not take as confirmation.
            add(ZELAN_LS_PLAYING_MESSAGE, t.messageMs);
            add(ZELAN_LS_ASKING_CONFIRMATION, t.promptMs);
            return finish(ZELAN_LS_NO_CONFIRMATION, false);
        }
        // Any other outcome, such as noconfirm or a touch-tone reply that the method refuses,
        // repeats message and prompt for every round. Each prompt is lengthened by the confirm
        // pause, and the call ends without confirmation.
        for (int i = 0; i < rounds; ++i) {
            add(ZELAN_LS_PLAYING_MESSAGE, t.messageMs);
            add(ZELAN_LS_ASKING_CONFIRMATION, t.promptMs + seconds(ZELAN_TP_CONFIRM_PAUSE));
        }
        return finish(ZELAN_LS_NO_CONFIRMATION, false);
    }

    // The result state lasts hangupMs. The redial pause is added only when pauseAfter is true,
    // which here means the busy and no-tone endings.
    CallPlan finish(std::int32_t result, bool pauseAfter) {
        add(result, s_.timing.hangupMs);
        if (pauseAfter)
            add(ZELAN_LS_PAUSE, seconds(ZELAN_TP_REDIAL_PAUSE));
        plan_.result = result;
        return std::move(plan_);
    }

    void add(std::int32_t state, std::int64_t ms) {
        if (!plan_.phases.empty() && plan_.phases.back().state == state)
            plan_.phases.back().ms += ms;
        else
            plan_.phases.push_back({state, ms});
    }

    // With no time parameters, every parameter reads 0. seconds clamps negative values to 0 and
    // converts to milliseconds, so 30 becomes 30000.
    int param(int i) const { return s_.timeParams ? s_.timeParams[i] : 0; }
    std::int64_t seconds(int i) const { return std::int64_t(std::max(0, param(i))) * 1000; }

    const CallSetup& s_;
    CallPlan plan_;
    int digits_ = 0;
};

} // namespace

CallPlan planCall(const CallSetup& setup) {
    return Builder(setup).build();
}

std::string digitsOf(std::string_view dial) {
    std::string out;
    for (char ch : dial)
        if (isDigit(ch))
            out += ch;
    return out;
}

bool validDialString(std::string_view dial) {
    return std::all_of(dial.begin(), dial.end(),
                       [](char ch) { return isDigit(ch) || ch == ',' || ch == 'w' || ch == 'W'; });
}

} // namespace zelan::sim
