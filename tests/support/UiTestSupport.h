#pragma once
// Shared pieces of the main window tests: the application object, a scratch
// program folder, a scripted message dialog and waiting on the event loop.
#include <gtest/gtest.h>

#include "users/CurrentUser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace zelan::test {

// A user with every right, as the tests of the main window log in.
inline TCurrentUser administrator() {
    TCurrentUser u;
    u.Name = "admin";
    u.Admin = u.InterfaceChange = u.StartNotification = u.BaseChange = 1;
    u.LineParamsChange = u.GroupsChange = u.NotifyParamsChange = u.ReportViewing = 1;
    return u;
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char arg0_[8] = "ui_test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// A folder of its own per test, removed afterwards.
inline std::filesystem::path scratchDir(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir =
        std::filesystem::temp_directory_path() /
        (prefix + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Records every message and answers from a script (then `fallback`).
struct DialogScript {
    struct Shown {
        std::string text, caption;
        int buttons = 0, kind = 0;
    };
    std::vector<Shown> shown;
    std::deque<int> answers;
    int fallback = 6; // Yes
    std::function<int(const std::string&, const std::string&, int, int)> fn() {
        return [this](const std::string& t, const std::string& c, int b, int k) {
            shown.push_back({t, c, b, k});
            if (answers.empty())
                return (b & 0x0002) ? fallback : 1;
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
    }
    bool saw(const std::string& part) const {
        for (const auto& s : shown)
            if (s.text.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Runs the event loop until `done` or the limit passes.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The widgets that Tab (or Shift+Tab) gives the focus to, one after the other, from
// the focus widget on, until one comes round again or `limit` keys were pressed.
inline std::vector<QWidget*> tabWalk(bool backward = false, int limit = 200) {
    std::vector<QWidget*> seen;
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        if (!from)
            break;
        QTest::keyClick(from, backward ? Qt::Key_Backtab : Qt::Key_Tab,
                        backward ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* to = QApplication::focusWidget();
        if (!to || std::find(seen.begin(), seen.end(), to) != seen.end())
            break;
        seen.push_back(to);
    }
    return seen;
}

// The object names of `widgets`, for messages and comparisons.
inline std::vector<std::string> namesOf(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (const QWidget* w : widgets)
        names.push_back(w->objectName().toStdString());
    return names;
}

} // namespace zelan::test
