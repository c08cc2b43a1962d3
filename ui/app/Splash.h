#pragma once
// The splash window shown while the program starts.
#include <QWidget>

class QLabel;

namespace zelan {

class TStart : public QWidget {
    Q_OBJECT
public:
    explicit TStart(QWidget* parent = nullptr);
    void ApplyLanguage();

    QLabel* Image2;
    QLabel* NameLabel;
    QLabel* SystemLabel;
    QLabel* MakerLabel;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace zelan
