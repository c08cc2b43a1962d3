/*
 * Drives the single progress window. showProgress creates it on the first call, updates its gauge,
 * shows it only after the delay and deletes it once position reaches maximum. A gauge whose
 * maximum is 0 is Qt's moving busy bar, and it is kept busy until the window closes.
 * RunWithProgress runs the work on a thread of its own and polls what it reported at every pump
 * interval from the window thread. TLongStep keeps a counter that LongStepRunning reads together
 * with the window's presence.
 */
#include "Progress.h"

#include <DateTime.h>

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <future>
#include <mutex>

namespace zelan {

namespace {
// QPointer clears itself when the window is deleted, so Progress() then returns nullptr.
QPointer<TProgress> g_progress;
int g_longSteps = 0; // of the window thread only
} // namespace

TLongStep::TLongStep() {
    ++g_longSteps;
}

TLongStep::~TLongStep() {
    --g_longSteps;
}

bool LongStepRunning() {
    return g_progress || g_longSteps > 0;
}

TProgress::TProgress(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), gauge_(new QProgressBar(this)) {
    setObjectName("Progress");
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gauge_);
    setFixedSize(320, 34);
}

TProgress* Progress() {
    return g_progress.data();
}

namespace {
void showProgress(int position, int maximum, const std::string& caption, bool letPaint) {
    if (!g_progress) {
        QWidget* main = QApplication::activeWindow();
        g_progress = new TProgress(main);
        g_progress->firstUpdate = true;
    }
    TProgress* p = g_progress;
    if (p->gauge()->maximum() != 0 || maximum <= position) { // a busy bar stays busy
        p->gauge()->setMaximum(std::max(0, maximum));
        p->gauge()->setValue(std::clamp(position, 0, std::max(0, maximum)));
    }
    p->setWindowTitle(QString::fromStdString(caption));
    // The pointer is cleared before the delete, so Progress and LongStepRunning already report no
    // operation.
    if (maximum <= position) {
        g_progress = nullptr;
        delete p;
        return;
    }
    const std::int64_t now = zelan::clock().monotonicMs();
    if (p->firstUpdate) {
        p->firstUpdate = false;
        p->firstUpdateMs = now;
    }
    // The delay counts from the first update: the window is shown at the first call more than 1000
    // ms after it, centred on the window that was active when it was created.
    if (!p->isVisible() && now - p->firstUpdateMs > kProgressShowDelayMs) {
        if (auto parent = p->parentWidget())
            p->move(parent->geometry().center() - p->rect().center());
        p->show();
        p->repaint();
    }
    // The operation runs on the window thread: now and then the windows are let
    // paint (the gauge too), while the operator's input waits until it is over.
    if (letPaint && now - p->lastPumpMs >= kProgressPumpMs) {
        p->lastPumpMs = now;
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace

void ShowProgress(int position, int maximum, const std::string& caption) {
    showProgress(position, maximum, caption, false);
}

void ShowProgressPainting(int position, int maximum, const std::string& caption) {
    showProgress(position, maximum, caption, true);
}

void ShowBusyProgressPainting(const std::string& caption) {
    if (!g_progress)
        ShowProgress(0, 1, caption);
    if (g_progress)
        g_progress->gauge()->setRange(0, 0);
    // Range (0, 0) makes the gauge busy, and this call passes maximum 1 above position 0, which
    // neither closes the window nor resets the range.
    ShowProgressPainting(0, 1, caption);
}

void RunWithBusyProgress(const std::string& caption, const std::function<void()>& work) {
    RunWithProgress(caption, [&work](const ProgressReport&) { work(); });
}

namespace {
// What the work last reported, handed to the window thread.
struct ProgressFeed {
    std::mutex mutex;
    int position = 0, maximum = 0;
    std::string caption;
};
} // namespace

void RunWithProgress(const std::string& caption,
                     const std::function<void(const ProgressReport& report)>& work) {
    ProgressFeed feed;
    feed.caption = caption;
    const ProgressReport report = [&feed](int position, int maximum, const std::string& text) {
        std::lock_guard lock(feed.mutex);
        feed.position = position;
        feed.maximum = maximum;
        if (!text.empty())
            feed.caption = text;
    };
    std::exception_ptr failure;
    // The future is waited on until it is ready below, so feed, report and failure, all captured
    // by reference, outlive the work.
    auto done = std::async(std::launch::async, [&] {
        try {
            work(report);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ShowProgress(0, 1, caption);
    while (done.wait_for(std::chrono::milliseconds(kProgressPumpMs)) != std::future_status::ready) {
        int position, maximum;
        std::string text;
        {
            std::lock_guard lock(feed.mutex);
            position = feed.position;
            maximum = feed.maximum;
            text = feed.caption;
        }
        // No position to show: the moving busy bar; a busy bar given a position
        // again shows it.
        if (TProgress* p = Progress())
            p->gauge()->setRange(0, maximum <= position ? 0 : maximum);
        // Maximum is raised above position so that a report never closes the window; e.g.
        // report(3, 10) shows 3 of 10, and report(0, 0) keeps the bar busy.
        ShowProgressPainting(position, std::max(maximum, position + 1), text);
    }
    // The window is closed before any exception from the work is rethrown, so a failure leaves no
    // window behind.
    ShowProgress(1, 1, caption);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace zelan
