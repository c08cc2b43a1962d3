#pragma once
// What passes between the program and the local boards' kernel driver, as a small
// interface: a backend (the simulator, or a real driver) opens devices by path.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zelan::boardtest {

constexpr std::uint32_t kIoctlMapStatus = 0x222000;
constexpr std::uint32_t kIoctlStartTransfer = 0x222004;
constexpr std::uint32_t kIoctlStopTransfer = 0x222008;

constexpr const char* kVirk18LDevice = "Virk18LDevice";
constexpr const char* kZelanPciDevice = "ZelanPCIDevice";

// The shared status area: 32-bit words written by the board and by the program.
class IStatusArea {
public:
    virtual ~IStatusArea() = default;
    virtual std::uint32_t Read(unsigned word) const = 0;
    virtual void Write(unsigned word, std::uint32_t value) = 0;
};

class IJdxDevice {
public:
    virtual ~IJdxDevice() = default;
    virtual bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                           std::uint32_t outSize, std::uint32_t* returned) = 0;
    virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    // The area named by the second word that kIoctlMapStatus returned; null for any other.
    virtual IStatusArea* MapStatusArea(std::uint32_t token) = 0;
};

using JdxOpener = std::function<std::unique_ptr<IJdxDevice>(const std::string& path)>;

// Installs the backend; an empty opener makes every open fail.
void SetJdxOpener(JdxOpener opener);
std::unique_ptr<IJdxDevice> OpenJdxDevice(const std::string& path);
// "\\.\" + name + index, the path a device is opened by.
std::string JdxDevicePath(const std::string& name, std::uint32_t index);

} // namespace zelan::boardtest
