/*
 * Encodes and decodes the CP1251 text fields of the board datagrams, and converts IPv4 addresses
 * between dotted text and the network-byte-order integers the records store.
 */
#include "UdpProtocol.h"

#include <arpa/inet.h>

#include "Cp1251.h"

namespace zelan::boardtest::udp {

std::string ReadText(const std::uint8_t* slot, std::size_t size) {
    return cp1251::readField(slot, size);
}

void WriteText(std::uint8_t* slot, std::size_t size, const std::string& utf8) {
    if (size == 0)
        return;
    // Only size-1 bytes go to the codec, so the last byte always holds the terminator; a 32-byte
    // password slot carries at most 31 encoded bytes.
    cp1251::writeField(slot, size - 1, utf8);
    slot[size - 1] = 0;
}

std::string AddrText(std::uint32_t netOrder) {
    in_addr a{};
    a.s_addr = netOrder;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool TryParseAddr(const std::string& dotted, std::uint32_t& addr) {
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return false;
    addr = a.s_addr;
    return true;
}

std::uint32_t ParseAddr(const std::string& dotted) {
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return 0;
    return a.s_addr;
}

} // namespace zelan::boardtest::udp
