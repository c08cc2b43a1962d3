/*
 * Checks loading a skin file that ends in a fixed-size trailer of branding strings, flags and byte
 * blocks, optionally preceded by a serialized picture list. LoadSkin reads the trailer from the
 * file's last bytes, resets to built-in defaults and returns false when the file is missing or too
 * short, and keeps the pictures only when the leading bytes parse as a complete list. The fixture
 * gives each test a fresh temporary directory, writes skin bytes there with trailers built by
 * makeSkinTrailer and makeSkinFile, and deletes it afterwards.
 */
#include "texts/Branding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace zelan;

namespace {

class BrandingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the created path; the assertion
        // stops the test if creation fails.
        char tmpl[] = "/tmp/zelan_branding_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void writeSkin(const std::string& bytes, const char* name = "sdata.skn") {
        // Binary mode writes the trailer's raw bytes unchanged.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    static std::string trailerBytes(const TSkinTrailer& t) {
        // Copying the struct's memory gives bytes in exactly the trailer layout, sizeof
        // TSkinTrailer long.
        return std::string(reinterpret_cast<const char*>(&t), sizeof t);
    }
    static TSkinTrailer customTrailer() {
        // Starting from defaults means only the fields set below differ, and each is checked after
        // loading.
        TStrResources r;
        applySkinDefaults(r);
        r.MakerName = "ACME";
        r.ProductName = "ОПОВЕСТ";
        r.SpareName = "spare";
        r.ModelNames[7] = "M8";
        r.BlockD[35] = 0x5A;
        r.Flag1 = 1;
        r.Flag2 = 2;
        return makeSkinTrailer(r);
    }

    std::string dir_;
};

} // namespace

TEST_F(BrandingTest, NoFileGivesDefaultsAndFalse) {
    Branding b;
    b.StrResources.MakerName = "stale";
    // A stale value in the target shows that a failed load overwrites it with defaults rather than
    // leaving it.
    EXPECT_FALSE(LoadSkin(dir_ + "/", b));
    EXPECT_EQ(b.SkinLoaded, 0);
    EXPECT_EQ(b.StrResources.MakerName, "KAVREL");
    EXPECT_EQ(b.StrResources.FamilyUpper, "VIRK");
    EXPECT_EQ(b.StrResources.FamilyMixed, "Virk");
    EXPECT_EQ(b.StrResources.LineTypeLabels[1], "(Цифровой поток - E1)");
    EXPECT_EQ(b.StrResources.ProductName, "ZELAN");
    EXPECT_EQ(b.StrResources.blockAValue(0), 0xC0C0C0u);
    EXPECT_EQ(b.StrResources.blockCValue(2), 0xABABABu);
    EXPECT_EQ(b.StrResources.blockCValue(3), 0x008000u);
}

TEST_F(BrandingTest, TrailerOnlyFileIsRead) {
    writeSkin(trailerBytes(customTrailer()));
    Branding b;
    EXPECT_TRUE(LoadSkin(dir_, b));
    EXPECT_EQ(b.SkinLoaded, 1);
    EXPECT_EQ(b.StrResources.MakerName, "ACME");
    EXPECT_EQ(b.StrResources.ProductName, "ОПОВЕСТ");
    EXPECT_EQ(b.StrResources.SpareName, "spare");
    EXPECT_EQ(b.StrResources.ModelNames[7], "M8");
    EXPECT_EQ(b.StrResources.BlockD[35], 0x5A);
    EXPECT_EQ(b.StrResources.Flag1, 1);
    EXPECT_EQ(b.StrResources.Flag2, 2);
    // A trailer-only file carries no picture list.
    EXPECT_EQ(b.SkinPictures.count(), 0u);
}

TEST_F(BrandingTest, FileShorterThanTrailerGivesDefaults) {
    writeSkin(trailerBytes(customTrailer()).substr(1)); // 1503 bytes
    Branding b;
    EXPECT_FALSE(LoadSkin(dir_, b));
    EXPECT_EQ(b.SkinLoaded, 0);
    EXPECT_EQ(b.StrResources.MakerName, "KAVREL");
}

TEST_F(BrandingTest, OnlyTheLastBytesAreTheTrailer) {
    SkinPictureList pics;
    pics.add("picture-0");
    // A 5000-byte picture, an empty one and binary content check that the list stores any length
    // and bytes, while the trailer is still taken from the end.
    pics.add(std::string(5000, 'x'));
    pics.add("");
    pics.add("\x89PNG fourth");
    pics.add("fifth");
    writeSkin(makeSkinFile(pics, customTrailer()));
    Branding b;
    EXPECT_TRUE(LoadSkin(dir_, b));
    EXPECT_EQ(b.StrResources.MakerName, "ACME");
    ASSERT_EQ(b.SkinPictures.count(), 5u);
    EXPECT_EQ(b.SkinPictures.picture(4), "fifth");
    EXPECT_EQ(b.SkinPictures.picture(1).size(), 5000u);
    // An index past the last picture gives an empty string.
    EXPECT_EQ(b.SkinPictures.picture(9), "");
}

TEST_F(BrandingTest, TrailerIsReadWhenPicturesCannotBeParsed) {
    // Unparseable leading bytes leave no pictures, but the trailer still loads and the call
    // returns true.
    writeSkin("not a picture list at all" + trailerBytes(customTrailer()));
    Branding b;
    EXPECT_TRUE(LoadSkin(dir_, b));
    EXPECT_EQ(b.StrResources.MakerName, "ACME");
    EXPECT_EQ(b.SkinPictures.count(), 0u);
}

TEST_F(BrandingTest, SlotWithoutZeroGivesAllItsBytes) {
    TSkinTrailer t = customTrailer();
    // A 20-byte slot with no zero byte is read as all 20 characters.
    std::memset(t.MakerName, 'M', sizeof t.MakerName);
    writeSkin(trailerBytes(t));
    Branding b;
    ASSERT_TRUE(LoadSkin(dir_, b));
    EXPECT_EQ(b.StrResources.MakerName, std::string(20, 'M'));
}

TEST_F(BrandingTest, EmptyProductNameStaysEmptyButFileNamesFallBack) {
    TSkinTrailer t = customTrailer();
    // A zeroed product name loads as empty, but fileProductName substitutes the default.
    std::memset(t.ProductName, 0, sizeof t.ProductName);
    writeSkin(trailerBytes(t));
    Branding b;
    ASSERT_TRUE(LoadSkin(dir_, b));
    EXPECT_EQ(b.StrResources.ProductName, "");
    EXPECT_EQ(fileProductName(b.StrResources), "ZELAN");
}

// fileProductName keeps ordinary and non-ASCII names, and falls back for empty names and names
// containing '/', '\\' or "..".
TEST(BrandingNames, UnsafeProductNamesFallBack) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"ZELAN", "ZELAN"}, {"Оповещатель", "Оповещатель"},
        {"", "ZELAN"},      {"../etc", "ZELAN"},
        {"a/b", "ZELAN"},   {"a\\b", "ZELAN"},
        {"..", "ZELAN"},
    };
    for (const auto& c : cases) {
        TStrResources r;
        r.ProductName = c.name;
        EXPECT_EQ(fileProductName(r), c.expected) << "product name '" << c.name << "'";
    }
}

TEST_F(BrandingTest, FileNameIsFoundWhateverItsCase) {
    // An upper-case file name is still found.
    writeSkin(trailerBytes(customTrailer()), "SDATA.SKN");
    Branding b;
    EXPECT_TRUE(LoadSkin(dir_, b));
}

TEST_F(BrandingTest, ReducedLoaderStopsAtTheProductName) {
    SkinPictureList pics;
    pics.add("p0");
    writeSkin(makeSkinFile(pics, customTrailer()));
    Branding b;
    // The reduced loader reads only up to the product name, so later fields keep their defaults
    // and pictures stay empty when no list is given; a given list is filled, and a missing file
    // resets to defaults.
    LoadSkinReduced(dir_, nullptr, b);
    EXPECT_EQ(b.SkinLoaded, 1);
    EXPECT_EQ(b.StrResources.ProductName, "ОПОВЕСТ");
    EXPECT_EQ(b.StrResources.SpareName, "");
    EXPECT_EQ(b.StrResources.Flag1, 0);
    EXPECT_EQ(b.StrResources.Flag2, 0);
    EXPECT_EQ(b.SkinPictures.count(), 0u);

    SkinPictureList given;
    LoadSkinReduced(dir_, &given, b);
    EXPECT_EQ(given.count(), 1u);

    std::filesystem::remove(dir_ + "/sdata.skn");
    LoadSkinReduced(dir_, nullptr, b);
    EXPECT_EQ(b.SkinLoaded, 0);
    EXPECT_EQ(b.StrResources.ProductName, "ZELAN");
}

TEST(SkinPictureList, RejectsTruncatedAndTrailingData) {
    SkinPictureList pics;
    pics.add("abc");
    const std::string good = pics.serialize();
    SkinPictureList parsed;
    // Parsing must consume the input exactly: one byte short or one byte extra fails and leaves
    // the list empty, while empty input is a valid empty list.
    EXPECT_TRUE(parsed.parse(good));
    EXPECT_EQ(parsed.picture(0), "abc");
    EXPECT_FALSE(parsed.parse(good.substr(0, good.size() - 1)));
    EXPECT_EQ(parsed.count(), 0u);
    EXPECT_FALSE(parsed.parse(good + "x"));
    EXPECT_TRUE(parsed.parse(""));
}
