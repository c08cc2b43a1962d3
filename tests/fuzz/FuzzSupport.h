#pragma once
// Shared by the fuzz targets: most of our parsers read a file by its path, so the
// input is written to a file of this process's own first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zelan::fuzz {

// A folder of this process's own ($TMPDIR or /tmp), made on the first call.
inline const std::string& folder() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelan-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        return tmpl;
    }();
    return dir;
}

// Writes the input to `name` in that folder and gives its path.
inline std::string inputFile(const std::uint8_t* data, std::size_t size,
                             const char* name = "input") {
    const std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Takes the first byte of the input as a choice (0 when empty).
inline std::uint8_t takeByte(const std::uint8_t*& data, std::size_t& size) {
    if (size == 0)
        return 0;
    --size;
    return *data++;
}

} // namespace zelan::fuzz
