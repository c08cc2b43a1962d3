/*
 * Shows the state of each detected board in a dialog. There is one group box per possible board,
 * with version, channel and unit counts, plus six values for each possible unit in pairs of
 * columns. readState fetches the program state, shows only the boxes of existing boards and fills
 * their labels. It runs at construction and again on the first show after each close, tracked by
 * activated_. Labels start as "-" and keep their last text wherever a unit is not reported
 * present.
 */
#include "BoardInfo.h"

#include <texts/LanguageTexts.h>

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelan {

namespace {
QLabel* valueLabel(QWidget* parent) {
    return new QLabel("-", parent);
}
// Caption colours: black for units within the board's adapter count, grey for the rest.
const char* kGrey = "color: #AAAAAA;";
const char* kBlack = "color: black;";
} // namespace

THardvareInfo::THardvareInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("HardvareInfo");
    setWindowTitle(QString::fromStdString(texts().hardwareInfo.textDevicesInfo));
    auto top = new QVBoxLayout(this);
    for (int b = 0; b < ZELAN_MAX_BOARDS; ++b) {
        BoardPanel& p = panels_[static_cast<size_t>(b)];
        p.box = new QGroupBox(
            QString::fromStdString(texts().zelan.textDevice) + " " + QString::number(b + 1), this);
        auto grid = new QGridLayout(p.box);
        p.version = valueLabel(p.box);
        p.channels = valueLabel(p.box);
        p.units = valueLabel(p.box);
        grid->addWidget(new QLabel("Версия:", p.box), 0, 0);
        grid->addWidget(p.version, 0, 1);
        grid->addWidget(new QLabel("Всего каналов:", p.box), 1, 0);
        grid->addWidget(p.channels, 1, 1);
        grid->addWidget(new QLabel("Согласователей:", p.box), 2, 0);
        grid->addWidget(p.units, 2, 1);
        const char* names[] = {"Версия:", "S/N:", "АЦП:", "Согл.:", "5V:", "12V:"};
        for (int k = 0; k < ZELAN_MAX_ADAPTERS; ++k) {
            UnitControls& u = p.unit[static_cast<size_t>(k)];
            // Each unit takes two grid columns after the board's own label and value columns. Unit
            // k's labels sit in column 2+2k and its values in 3+2k: the first unit uses columns 2
            // and 3, the second uses 4 and 5.
            const int col = 2 + 2 * k;
            u.caption = new QLabel(QString::fromStdString(texts().hardwareInfo.textSogl) +
                                       QString::number(k + 1),
                                   p.box);
            u.caption->setStyleSheet(kGrey);
            grid->addWidget(u.caption, 0, col, 1, 2);
            // Pointers to the six label members let one loop create them in the order of names, so
            // the two arrays must stay in step.
            QLabel** values[] = {&u.version, &u.serial, &u.adc, &u.command, &u.v5, &u.v12};
            for (int r = 0; r < 6; ++r) {
                *values[r] = valueLabel(p.box);
                grid->addWidget(new QLabel(names[r], p.box), 1 + r, col);
                grid->addWidget(*values[r], 1 + r, col + 1);
            }
        }
        // Each box stays hidden until readState knows how many boards exist.
        p.box->setVisible(false);
        top->addWidget(p.box);
    }
    OKButton = new QPushButton("OK", this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(OKButton, 0, Qt::AlignCenter);
    readState();
}

void THardvareInfo::ShowUnitPresence(const TBoardInfo& record, BoardPanel& panel) {
    for (int k = 0; k < ZELAN_MAX_ADAPTERS; ++k)
        panel.unit[static_cast<size_t>(k)].caption->setStyleSheet(k < record.AdapterCount ? kBlack
                                                                                          : kGrey);
}

void THardvareInfo::ShowBoardInfo(const TBoardInfo& record, BoardPanel& panel) {
    const TBoardInfoText t = BoardInfoText(record);
    panel.version->setText(QString::fromStdString(t.version));
    panel.channels->setText(QString::fromStdString(t.channels));
    panel.units->setText(QString::fromStdString(t.units));
    for (int k = 0; k < ZELAN_MAX_ADAPTERS; ++k) {
        const TUnitInfoText& ut = t.unit[static_cast<size_t>(k)];
        // A unit that is not present keeps whatever its labels showed before.
        if (!ut.present)
            continue;
        UnitControls& u = panel.unit[static_cast<size_t>(k)];
        u.version->setText(QString::fromStdString(ut.version));
        u.serial->setText(QString::fromStdString(ut.serial));
        u.adc->setText(QString::fromStdString(ut.adc));
        u.command->setText(QString::fromStdString(ut.command));
        u.v5->setText(QString::fromStdString(ut.v5));
        u.v12->setText(QString::fromStdString(ut.v12));
    }
}

void THardvareInfo::readState() {
    TProgrammState ps{};
    GetProgrammState(&ps);
    // The reported count is clamped to 0..ZELAN_MAX_BOARDS, so it can neither index past the
    // panels nor be negative.
    const int boards = std::clamp(ps.BoardCount, 0, static_cast<int>(ZELAN_MAX_BOARDS));
    for (int b = 0; b < ZELAN_MAX_BOARDS; ++b) {
        BoardPanel& p = panels_[static_cast<size_t>(b)];
        p.box->setVisible(b < boards);
        if (b < boards) {
            ShowUnitPresence(ps.Boards[b], p);
            ShowBoardInfo(ps.Boards[b], p);
        }
    }
    // Fits the dialog to the boxes now visible.
    adjustSize();
}

void THardvareInfo::showEvent(QShowEvent* e) {
    // The flag makes the state be read once per opening. Further show events while the dialog is
    // open don't read it again, and closeEvent clears the flag for the next opening.
    if (!activated_) {
        activated_ = true;
        readState();
    }
    QDialog::showEvent(e);
}

void THardvareInfo::closeEvent(QCloseEvent* e) {
    activated_ = false;
    QDialog::closeEvent(e);
}

} // namespace zelan
