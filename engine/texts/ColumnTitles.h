#pragma once
// The default titles of the subscriber list's fixed columns: the settings fall back
// to them and the subscriber table's column list starts from them.
#include <array>

namespace zelan {

// Titles of the six fixed columns, as the main window shows them by default.
inline constexpr std::array<const char*, 6> kDefaultColumnTitles = {
    "Абонент", "Телефон", "Время", "Линия", "Комментарий", "Тип подтверждения"};

} // namespace zelan
