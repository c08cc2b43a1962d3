#pragma once
// One line's signal timing: eight track bars with their values beside them and
// the line type box 'АТС "Квант"'.
#include "run/LineGrid.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QSlider;

namespace zelan {

class TframeSignalParam : public QWidget {
    Q_OBJECT
public:
    explicit TframeSignalParam(QWidget* parent = nullptr);

    TSignalParams GetParams() const;
    void SetParams(const TSignalParams& p);
    int GetQuant() const;
    void SetQuant(int type);
    void SetDefaults();

    std::array<QSlider*, 8> Bars{};
    QCheckBox* QuantCheckBox;

private:
    std::array<QLabel*, 8> values_{};
};

} // namespace zelan
