#pragma once
// What every board test window needs to put texts and controls up: a language text
// (or a core text) as a QString, and a control made with its object name, by which the
// tests find it.
#include <QString>
#include <QWidget>
#include <string>

#include "texts/Lng.h"

namespace zelan::boardtest::win {

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The language text of `key`, or the built-in `def`.
inline QString T(const std::string& key, const char* def) {
    return Q(Tr(key, def));
}

template <class W> W* Named(QWidget* parent, const QString& name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

} // namespace zelan::boardtest::win
