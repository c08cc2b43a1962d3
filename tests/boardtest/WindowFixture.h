#pragma once
// The board test windows' fixture: one Qt application for the program, a fresh folder
// with a branding file, and a main window whose settings live in that folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "MainVirkTestForm.h"
#include "Skin.h"
#include "TestDir.h"

class BoardWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "boardtest_window_test";
        static char* argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
    }
    BoardWindowFixture() {
        dir.write("sdata.skn", std::string(zelan::boardtest::CSkin::kTrailerSize, '\0'));
        skin = std::make_unique<zelan::boardtest::CSkin>(dir.path.string());
    }
    std::unique_ptr<zelan::boardtest::TmainVirkTestForm> Make() {
        return std::make_unique<zelan::boardtest::TmainVirkTestForm>(*skin, dir.file("virktest"));
    }
    TestDir dir;
    std::unique_ptr<zelan::boardtest::CSkin> skin;
};
