#pragma once
// The statistics window: the counters of the current run, formatted, and the receive
// speed it computes itself. Refreshed by the main window's display timer, and by a
// refresh request (event 1025) posted to any object of the program.
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace zelan::boardtest {

class TBoardRun;
class TUdpTransport;

class TresultForm : public QWidget {
    Q_OBJECT
public:
    // The refresh request other threads post: WM_USER + 1 of the original.
    static constexpr QEvent::Type kRefreshEvent = static_cast<QEvent::Type>(1025);

    TresultForm(TBoardRun& run, TUdpTransport& udp, QWidget* parent = nullptr);
    ~TresultForm() override;
    void SetLanguage();
    // nowMs: the system tick count of this refresh.
    void ShowStatistics(std::uint64_t nowMs);
    QLabel* Value(const std::string& name) const;
    std::uint32_t Speed() const { return speed_; }
    // The system tick count in milliseconds (the tests step it).
    std::function<std::uint64_t()> tickCount;

protected:
    // Sees every event the program's loop takes: a refresh request is answered here and
    // goes no further.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TBoardRun& run_;
    TUdpTransport& udp_;
    std::map<std::string, QLabel*> values_;
    std::map<std::string, QLabel*> captions_;
    std::uint64_t lastMs_ = 0;
    std::uint32_t lastBytes_ = 0;
    std::uint32_t speed_ = 0;
};

} // namespace zelan::boardtest
