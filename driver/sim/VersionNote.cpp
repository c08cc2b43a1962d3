// The driver library's file version, as an ELF note that the developer report's
// system information reads (what a version resource is to a Windows library): note
// name "ZELAN", type 1, four 32-bit numbers.
#include <cstdint>

namespace {

struct VersionNote {
    std::uint32_t nameSize = 6; // "ZELAN" and its NUL
    std::uint32_t descSize = 16;
    std::uint32_t type = 1;
    char name[8] = "ZELAN";
    std::uint32_t version[4] = {ZELAN_VERSION_MAJOR, ZELAN_VERSION_MINOR, ZELAN_VERSION_PATCH, 0};
};

[[gnu::section(".note.zelan.version"), gnu::used,
  gnu::aligned(4)]] const VersionNote kVersionNote{};

} // namespace
