/*
 * Gives each test its own empty folder under the system temp directory, deleted with its contents
 * on destruction; file, write and read work on names inside it.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

struct TestDir {
    std::filesystem::path path;
    TestDir() {
        // Shared by every instance and atomic, so rigs made on different threads get distinct
        // names.
        static std::atomic<int> n{0};
        path = std::filesystem::temp_directory_path() /
               ("boardtest-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // Clears a folder left by an earlier process with the same id.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TestDir() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
