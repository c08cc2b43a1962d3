#pragma once
// The splash window shown from the login until the main window first shows.
#include <QWidget>

class QLabel;

namespace zelan::usersadmin {

class TStart : public QWidget {
    Q_OBJECT
public:
    // With branding the product name shows and the built-in picture hides.
    TStart(bool branded, const QString& productName, QWidget* parent = nullptr);

    QLabel* productLabel() const { return product_; }
    QLabel* pictureLabel() const { return picture_; }

private:
    QLabel* product_;
    QLabel* picture_;
};

} // namespace zelan::usersadmin
