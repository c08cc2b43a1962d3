#pragma once
// The one progress window of the program. It appears only when an operation
// runs longer than a second, so short operations never flash it.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QProgressBar;

namespace zelan {

class TProgress : public QDialog {
    Q_OBJECT
public:
    explicit TProgress(QWidget* parent = nullptr);
    QProgressBar* gauge() const { return gauge_; }

    bool firstUpdate = true;
    std::int64_t firstUpdateMs = 0;
    std::int64_t lastPumpMs = 0;

private:
    QProgressBar* gauge_;
};

inline constexpr std::int64_t kProgressShowDelayMs = 1000;
// How often an operation that reports progress lets the windows paint.
inline constexpr std::int64_t kProgressPumpMs = 40;

// Creates, updates or (position >= maximum) closes the progress window.
void ShowProgress(int position, int maximum, const std::string& caption);
// The same for an operation whose data nothing else touches meanwhile: now and
// then the windows are let paint (the gauge too) while the operator's input
// waits until the operation is over.
void ShowProgressPainting(int position, int maximum, const std::string& caption);
// Runs `work` on a thread of its own while the window thread shows the progress
// window as busy (after the same second) and keeps the windows painting, the
// operator's input held back; returns when the work is over. The work must touch
// no widget and nothing the window thread shows meanwhile.
void RunWithBusyProgress(const std::string& caption, const std::function<void()>& work);
// The same for work that tells its progress: `report`(position, maximum, caption),
// callable from the work's thread, sets what the gauge shows; a maximum at or
// below the position (0, 0, "") leaves the bar busy until the next report.
using ProgressReport = std::function<void(int position, int maximum, const std::string& caption)>;
void RunWithProgress(const std::string& caption,
                     const std::function<void(const ProgressReport& report)>& work);
// The same as a busy bar, for an operation on the window thread that cannot
// count its steps; closed as any other (ShowProgress(1, 1, caption)).
void ShowBusyProgressPainting(const std::string& caption);
// The window while an operation runs, nullptr otherwise: work that would change
// the data (a group folder's reread) waits while it is there.
TProgress* Progress();

// Marks, while it lives, an operation on the window thread that shows its progress
// on a gauge of its own window and lets the windows paint meanwhile.
class TLongStep {
public:
    TLongStep();
    ~TLongStep();
    TLongStep(const TLongStep&) = delete;
    TLongStep& operator=(const TLongStep&) = delete;
};
// An operation runs under the progress window or a TLongStep: work that would
// change its data waits until it is over.
bool LongStepRunning();

} // namespace zelan
