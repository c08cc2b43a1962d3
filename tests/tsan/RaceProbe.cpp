// Run by the suppressions test under ThreadSanitizer, one case per run:
//   race      a worker keeps writing a value that a slot, run by Qt's event loop,
//             reads without a lock: a race of ours, which must be reported;
//   plain     a worker sends a value with a string through a queued signal: Qt copies
//             it and hands the copy over under a lock the sanitizer cannot see, which
//             is reported unless annotated;
//   handover  the same value sent as HandedOver<T>, the annotated hand-over, which must
//             not be reported.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ThreadHandOver.h"

struct Shown {
    int count = 0;
    std::string text;
};
Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(zelan::HandedOver<Shown>)

class Sender : public QObject {
    Q_OBJECT
signals:
    void plain(Shown shown);
    void handedOver(zelan::HandedOver<Shown> shown);
};

namespace {

// Not inlined, so that the report names them.
__attribute__((noinline)) int readInSlot(const int* value) {
    return *value;
}

__attribute__((noinline)) void writeInWorker(int* value, int v) {
    *value = v;
}

Shown make(int i) {
    Shown s;
    s.count = i;
    s.text = std::string(40, char('a' + i % 26));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    QObject window;
    Sender sender;
    int* shared = new int(0);
    std::atomic<bool> stop{false};
    int seen = 0;
    QObject::connect(
        &sender, &Sender::plain, &window,
        [&seen](const Shown& s) { seen += static_cast<int>(s.text.size()); }, Qt::QueuedConnection);
    QObject::connect(
        &sender, &Sender::handedOver, &window,
        [&seen](const zelan::HandedOver<Shown>& s) {
            seen += static_cast<int>(s.get().text.size());
        },
        Qt::QueuedConnection);
    if (mode == "race") {
        QObject::connect(
            &sender, &Sender::handedOver, &window,
            [&](const zelan::HandedOver<Shown>&) { seen = readInSlot(shared); },
            Qt::QueuedConnection);
    }
    std::thread worker([&] {
        if (mode == "race") {
            // Posts the slot, then goes on writing while the slot may read.
            emit sender.handedOver(Shown{});
            for (int i = 0; i < 200000 && !stop.load(std::memory_order_relaxed); ++i)
                writeInWorker(shared, i);
        } else {
            for (int i = 0; i < 50; ++i) {
                if (mode == "plain")
                    emit sender.plain(make(i));
                else
                    emit sender.handedOver(make(i));
            }
        }
    });
    QTimer::singleShot(300, &app, [&] {
        stop = true;
        app.quit();
    });
    app.exec();
    worker.join();
    delete shared;
    std::printf("seen %d\n", seen);
    return 0;
}

#include "RaceProbe.moc"
