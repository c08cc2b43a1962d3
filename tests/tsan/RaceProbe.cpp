// Run by the suppressions test under ThreadSanitizer, one case per run:
//   race      a worker keeps writing a value that a slot, run by Qt's event loop,
//             reads without a lock: a race of ours, which must be reported;
//   plain     a worker sends a value with a string through a queued signal: Qt copies
//             it and hands the copy over under a lock the sanitizer cannot see, which
//             is reported unless annotated;
//   handover  the same value sent as HandedOver<T>, the annotated hand-over, which must
//             not be reported;
//   pulse     a callback of ours on libpulse's threaded main loop keeps writing a value
//             that the main thread reads without a lock: a race of ours, which must be
//             reported although libpulse's own accesses are suppressed;
//   pulselock the same under a mutex of ours, as our sound input hands its data over,
//             which must not be.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <pulse/mainloop-api.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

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

__attribute__((noinline)) int readInMain(const int* value) {
    return *value;
}

__attribute__((noinline)) void writeOnPulseLoop(int* value, int v) {
    *value = v;
}

struct PulseShared {
    std::mutex mutex;
    bool locked = false;
    int value = 0;
    int count = 0;
};

// Runs every millisecond on libpulse's loop thread.
void onTime(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data) {
    auto* shared = static_cast<PulseShared*>(data);
    if (shared->locked) {
        std::lock_guard lock(shared->mutex);
        writeOnPulseLoop(&shared->value, ++shared->count);
    } else {
        writeOnPulseLoop(&shared->value, ++shared->count);
    }
    timeval next{};
    pa_timeval_add(pa_gettimeofday(&next), 1000);
    api->time_restart(event, &next);
}

int runPulse(bool locked) {
    // Made before the loop's thread starts, as our sound input makes its state.
    auto* shared = new PulseShared;
    shared->locked = locked;
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0)
        return 2;
    pa_threaded_mainloop_lock(loop);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval first{};
    pa_gettimeofday(&first);
    pa_time_event* event = api->time_new(api, &first, &onTime, shared);
    pa_threaded_mainloop_unlock(loop);
    long sum = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
        if (locked) {
            std::lock_guard lock(shared->mutex);
            sum += readInMain(&shared->value);
        } else {
            sum += readInMain(&shared->value);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    pa_threaded_mainloop_lock(loop);
    api->time_free(event);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    std::printf("pulse %s\n", sum > 0 ? "ran" : "idle");
    delete shared;
    return 0;
}

Shown make(int i) {
    Shown s;
    s.count = i;
    s.text = std::string(40, char('a' + i % 26));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pulse" || mode == "pulselock")
        return runPulse(mode == "pulselock");
    QCoreApplication app(argc, argv);
    QObject window;
    Sender sender;
    int* shared = new int(0);
    std::atomic<bool> stop{false};
    int seen = 0;
    bool slotRan = false;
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
            [&](const zelan::HandedOver<Shown>&) {
                seen = readInSlot(shared);
                slotRan = true;
            },
            Qt::QueuedConnection);
    }
    std::thread worker([&] {
        if (mode == "race") {
            // Posts the slot, then goes on writing while the slot may read; slowly, so that
            // the sanitizer's history still holds the last write's stack when the read comes.
            emit sender.handedOver(Shown{});
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                writeInWorker(shared, i);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        } else {
            for (int i = 0; i < 50; ++i) {
                if (mode == "plain")
                    emit sender.plain(make(i));
                else
                    emit sender.handedOver(make(i));
            }
        }
    });
    // Ends once the slots have seen what was sent, not after a fixed time: a loaded
    // machine may start the worker late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QTimer quitCheck;
    quitCheck.start(100);
    QObject::connect(&quitCheck, &QTimer::timeout, &app, [&] {
        const bool done = mode == "race" ? slotRan : seen >= 50 * 40;
        if (!done && std::chrono::steady_clock::now() < deadline)
            return;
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
