#pragma once
// The board information window: what the line driver reports of each board
// and its line-matching units.
#include <texts/BoardInfoText.h>

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QPushButton;

namespace zelan {

class THardvareInfo : public QDialog {
    Q_OBJECT
public:
    explicit THardvareInfo(QWidget* parent = nullptr);

    struct UnitControls {
        QLabel* caption;
        QLabel *version, *serial, *adc, *command, *v5, *v12;
    };
    struct BoardPanel {
        QGroupBox* box;
        QLabel *version, *channels, *units;
        std::array<UnitControls, ZELAN_MAX_ADAPTERS> unit;
    };
    const BoardPanel& Panel(int board) const { return panels_.at(static_cast<size_t>(board)); }
    QPushButton* OKButton;

    // Fills one board's panel; the unit captions are black for units that exist,
    // grey for the others.
    static void ShowBoardInfo(const TBoardInfo& record, BoardPanel& panel);
    static void ShowUnitPresence(const TBoardInfo& record, BoardPanel& panel);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void readState();

    std::array<BoardPanel, ZELAN_MAX_BOARDS> panels_{};
    bool activated_ = false;
};

} // namespace zelan
