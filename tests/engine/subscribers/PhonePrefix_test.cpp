/*
 * Tests how a stored phone field splits into a line prefix and a number, and how the two join
 * back. A stored "#" followed by 0–3 at the very start sets the prefix. A field with no marker
 * means prefix 1, which is written back without a marker. Round trips and the dialled form of
 * stored letters are checked too.
 */
#include "run/ZELANLine.h"
#include "subscribers/PhonePrefix.h"

#include <gtest/gtest.h>

using namespace zelan;

// "#" with no digit, or an empty field, gives prefix 1 and an empty number. An unknown marker
// ("#4", "#w") keeps the whole text as the number with Known false. A "#" anywhere but the start
// is plain text.
TEST(SplitPhonePrefix, Table) {
    struct Case {
        const char* tlf;
        const char* number;
        int prefix;
        bool known;
    } cases[] = {
        {"", "", 1, true},
        {"123", "123", 1, true},
        {"#0123", "123", 0, true},
        {"#1123", "123", 1, true},
        {"#2123", "123", 2, true},
        {"#3123", "123", 3, true},
        {"#", "", 1, true},
        {"#2", "", 2, true},
        {"#4123", "#4123", 1, false},
        {"#9123", "#9123", 1, false},
        {"#w123", "#w123", 1, false},
        {"#Ж123", "#Ж123", 1, false},
        {"8#2", "8#2", 1, true},
    };
    for (const auto& c : cases) {
        const TPhonePrefix p = SplitPhonePrefix(c.tlf);
        EXPECT_EQ(p.Number, c.number) << c.tlf;
        EXPECT_EQ(p.Prefix, c.prefix) << c.tlf;
        EXPECT_EQ(p.Known, c.known) << c.tlf;
    }
}

// On any error, the output keeps its old text. The 30-character limit includes the marker: 30
// digits fit with prefix 1 but are TooLong with prefix 2, while 28 digits plus "#2" make exactly
// 30. Only digits, ",", "-" and w/W are accepted. Anything else gives BadChar, and a number that
// already starts with an unknown marker gives UnknownMarker.
TEST(JoinPhonePrefix, Table) {
    struct Case {
        const char* number;
        int prefix;
        TPhoneError error;
        const char* tlf;
    } cases[] = {
        {"123", 1, TPhoneError::None, "123"},
        {"123", 0, TPhoneError::None, "#0123"},
        {"123", 2, TPhoneError::None, "#2123"},
        {"123", 3, TPhoneError::None, "#3123"},
        {"", 1, TPhoneError::None, ""},
        {"#4123", 1, TPhoneError::UnknownMarker, "old"},
        {"#w1", 2, TPhoneError::UnknownMarker, "old"},
        {"123456789012345678901234567890", 1, TPhoneError::None, "123456789012345678901234567890"},
        {"123456789012345678901234567890", 2, TPhoneError::TooLong, "old"},
        {"1234567890123456789012345678", 2, TPhoneError::None, "#21234567890123456789012345678"},
        // Letters: the wait letter is stored lower-case, the one the dial string keeps.
        {"8W495,12-3w4", 1, TPhoneError::None, "8w495,12-3w4"},
        {"12a3", 1, TPhoneError::BadChar, "old"},
        {"12 3", 0, TPhoneError::BadChar, "old"},
        {"12#3", 1, TPhoneError::BadChar, "old"},
        {"12\t3", 1, TPhoneError::BadChar, "old"},
        {"1Ж", 1, TPhoneError::BadChar, "old"},
    };
    for (const auto& c : cases) {
        std::string tlf = "old";
        EXPECT_EQ(JoinPhonePrefix(c.number, c.prefix, 30, tlf), c.error)
            << c.number << " prefix " << c.prefix;
        EXPECT_EQ(tlf, c.tlf) << c.number << " prefix " << c.prefix;
    }
}

TEST(PhonePrefix, KnownMarkersRoundTrip) {
    for (const char* tlf : {"#2123", "#0123", "#3555", "123"}) {
        const TPhonePrefix p = SplitPhonePrefix(tlf);
        std::string back;
        // Each known marker, and the bare number for prefix 1, splits and joins back to the same
        // text.
        ASSERT_EQ(JoinPhonePrefix(p.Number, p.Prefix, 30, back), TPhoneError::None) << tlf;
        EXPECT_EQ(back, tlf);
    }
}

// What the editor stores reaches the driver: only the "-" separators are left out.
TEST(PhonePrefix, StoredNumberKeepsItsLettersWhenDialled) {
    for (const char* typed : {"8W495", "8w495,12-3W4", "W,1"}) {
        std::string tlf;
        ASSERT_EQ(JoinPhonePrefix(typed, 1, 30, tlf), TPhoneError::None) << typed;
        std::string expected;
        for (const char* c = typed; *c; ++c)
            if (*c != '-')
                expected += *c == 'W' ? 'w' : *c;
        // The expected text drops every "-" and lowers "W", mirroring what FilterNumber should
        // return.
        EXPECT_EQ(FilterNumber(tlf), expected) << typed;
    }
}
