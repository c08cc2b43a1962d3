#pragma once
// The statistics window: the counters of the current run, formatted, and the receive
// speed it computes itself. Refreshed by the main window's display timer.
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>

namespace zelan::boardtest {

class TBoardRun;
class TUdpTransport;

class TresultForm : public QWidget {
    Q_OBJECT
public:
    TresultForm(TBoardRun& run, TUdpTransport& udp, QWidget* parent = nullptr);
    void SetLanguage();
    // nowMs: the system tick count of this refresh.
    void ShowStatistics(std::uint64_t nowMs);
    QLabel* Value(const std::string& name) const;
    std::uint32_t Speed() const { return speed_; }

protected:
    bool event(QEvent* e) override;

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
