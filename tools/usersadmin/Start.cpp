/*
 * Builds the frameless, always-on-top splash window at 320 by 160. It shows either the product
 * name or the fixed picture text in a doubled bold font, above an initialisation line.
 */
#include "Start.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zelan::usersadmin {

TStart::TStart(bool branded, const QString& productName, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    product_ = new QLabel(productName, this);
    QFont big = product_->font();
    // Doubles the label's default point size, for example 9 to 18.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    product_->setFont(big);
    product_->setAlignment(Qt::AlignCenter);
    picture_ = new QLabel(QStringLiteral("ЗЕЛАН"), this);
    picture_->setFont(big);
    picture_->setAlignment(Qt::AlignCenter);
    auto* init = new QLabel(QStringLiteral("Инициализация"), this);
    init->setAlignment(Qt::AlignCenter);
    product_->setVisible(branded);
    picture_->setVisible(!branded);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(product_);
    layout->addWidget(picture_);
    layout->addWidget(init);
    resize(320, 160);
}

} // namespace zelan::usersadmin
