#pragma once
// The board test windows' fixture: one Qt application for the program, a fresh folder
// with a branding file, and a main window whose settings live in that folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QThread>
#include <functional>
#include <memory>

#include "MainVirkTestForm.h"
#include "TestDir.h"
#include "texts/Skin.h"

class BoardWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "boardtest_window_test";
        static char* argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv);
        // Numbers as the tests expect them, whatever the machine's locale; a test of the
        // separator chooses its own.
        QLocale::setDefault(QLocale::c());
    }
    BoardWindowFixture() {
        dir.write("sdata.skn", std::string(zelan::boardtest::CSkin::kTrailerSize, '\0'));
        skin = std::make_unique<zelan::boardtest::CSkin>(dir.path.string());
    }
    std::unique_ptr<zelan::boardtest::TmainVirkTestForm> Make() {
        return std::make_unique<zelan::boardtest::TmainVirkTestForm>(*skin, dir.file("virktest"));
    }
    // Lets the window's timers and queued lines run until `done` or `rounds` turns of 5 ms.
    static bool ProcessUntil(const std::function<bool()>& done, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return done();
    }
    // Whether a line of the window's log ends with `text`.
    static bool Logged(const zelan::boardtest::TmainVirkTestForm& form, const QString& text) {
        for (int i = 0; i < form.logListBox->count(); ++i)
            if (form.logListBox->item(i)->text().endsWith(text))
                return true;
        return false;
    }
    TestDir dir;
    std::unique_ptr<zelan::boardtest::CSkin> skin;
};
