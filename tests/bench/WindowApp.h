#pragma once
// The application of a benchmark that makes windows (offscreen or on a display).
#include <QApplication>

namespace zelan::bench {

inline QApplication& windowApp() {
    static int argc = 1;
    static char name[] = "zelan-bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit the platform's devices are gone before a static would go.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

} // namespace zelan::bench
