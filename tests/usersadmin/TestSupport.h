/*
 * Provides the shared QApplication and TempFolderTest, the fixture the users administration tests
 * derive from. SetUp makes a unique folder under /tmp and installs a message box hook that records
 * every box in boxes_ and answers Yes/No boxes from yesNoAnswers_; TearDown removes the hook and
 * the folder. The helpers build records, turn them into file bytes with UsersFile::encode, and
 * read the file back whole, by record or decoded, so tests can compare exact bytes.
 */
#pragma once
// Shared fixture of the users administration tests: a temporary program folder, a
// users file built from records, and answers for the message boxes and windows.
#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Dialog.h"
#include "users/UsersFile.h"

namespace zelan::usersadmin::test {

// The count and the name are static because QApplication keeps argc and argv, which must stay
// valid for as long as it lives; the application is created on the first call and never deleted,
// so every test shares it.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "usersadmin_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// One recorded message box, with everything the hook received.
struct ShownBox {
    QString caption;
    QString text;
    std::uint32_t colour;
    int kind;
};

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; a null
        // result means no folder was made.
        char tmpl[] = "/tmp/zelan_usersadmin_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setMessageBoxHook(
            [this](const QString& caption, const QString& text, std::uint32_t colour, int kind) {
                boxes_.push_back({caption, text, colour, kind});
                if (kind == kBoxYesNo) {
                    // A Yes/No box takes the next queued answer, or No when the queue is empty;
                    // any other kind is answered OK.
                    const int a = yesNoAnswers_.empty() ? kResultNo : yesNoAnswers_.front();
                    if (!yesNoAnswers_.empty())
                        yesNoAnswers_.pop_front();
                    return a;
                }
                return kResultOk;
            });
    }
    void TearDown() override {
        // Clearing the hook first stops a box shown after the test from calling a lambda bound to
        // a destroyed fixture.
        setMessageBoxHook({});
        std::filesystem::remove_all(dir_);
    }

    std::string usersPath() const { return dir_ + "/ZELANUsers.dat"; }

    static TUserRecord user(const std::string& name, const std::string& password,
                            std::uint16_t rights = rights::NewUser) {
        TUserRecord r;
        r.Name = name;
        r.Password = password;
        r.Rights = rights;
        return r;
    }
    static std::string bytesOf(const TUserRecord& r) {
        auto raw = UsersFile::encode(r);
        EXPECT_TRUE(raw.has_value());
        // An encoding failure is reported as a test failure and yields an empty string, so a later
        // comparison fails too.
        return raw ? std::string(reinterpret_cast<const char*>(raw->data()), raw->size())
                   : std::string();
    }
    void writeUsers(const std::vector<TUserRecord>& users, const std::string& tail = {}) {
        std::string bytes;
        for (const auto& u : users)
            bytes += bytesOf(u);
        std::ofstream(usersPath(), std::ios::binary | std::ios::trunc) << bytes << tail;
    }
    std::string fileBytes() const {
        std::ifstream in(usersPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string recordBytes(int index) const {
        // Record i starts at i times kRecordSize; substr throws if the file is shorter than that
        // start.
        return fileBytes().substr(std::size_t(index) * UsersFile::kRecordSize,
                                  UsersFile::kRecordSize);
    }
    std::vector<TUserRecord> fileUsers() const {
        auto all = UsersFile(usersPath()).readAll();
        // A file that cannot be read gives an empty list rather than an error.
        return all.value_or(std::vector<TUserRecord>{});
    }
    bool shown(const QString& caption, const QString& text) const {
        for (const auto& b : boxes_)
            if (b.caption == caption && b.text == text)
                return true;
        return false;
    }

    std::string dir_;
    std::vector<ShownBox> boxes_;
    std::deque<int> yesNoAnswers_;
};

} // namespace zelan::usersadmin::test
