#pragma once
// Counts and sizes as a Russian reader expects them: the noun's form follows the
// number (1 байт, 2 байта, 5 байт, 21 байт, 11 байт), and sizes above a kilobyte
// use the Russian unit names with a decimal comma ("11,5 КБ").
#include <cstdint>
#include <string>

namespace zelan {

// The form of a counted noun for n: `one` for 1, 21, 101...; `few` for 2-4, 22-24...;
// `many` for 0, 5-20, 11-14, 25...
const std::string& RussianPlural(std::uint64_t n, const std::string& one, const std::string& few,
                                 const std::string& many);

// n and its noun: "276 байт", "2 байта".
std::string RussianCount(std::uint64_t n, const std::string& one, const std::string& few,
                         const std::string& many);

// A file size: bytes counted below 1024, else one decimal and КБ, МБ, ГБ, ТБ
// (steps of 1024).
std::string ByteSizeText(std::uint64_t bytes);

} // namespace zelan
