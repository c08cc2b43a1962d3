// A network board's stream packets (1284 bytes: sync word, packet number, data), put
// in order by a stream receiver and read out as the receive thread reads them.
#include "FuzzSupport.h"
#include "network/StreamReceiver.h"
#include "network/UdpProtocol.h"

#include <cstring>
#include <vector>

using namespace zelan::boardtest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t choice = zelan::fuzz::takeByte(data, size);
    TStreamReceiver receiver;
    // No socket: the resend requests fail and are counted, as on a broken network.
    if (receiver.Open(-1, 0, choice & 7, -1, zelan::fuzz::folder(), udp::ParseAddr("127.0.0.2"),
                      5000, 0) != 0)
        return 0;
    // Every two input bytes are the number of one packet (the work thread hands on only
    // packets with the sync word); its data repeat the number.
    std::vector<std::uint8_t> packet(udp::kPacketSize);
    std::vector<std::uint8_t> out(16 * 1280);
    while (size >= 2) {
        packet[0] = packet[1] = 0x47;
        for (std::size_t i = 2; i < packet.size(); ++i)
            packet[i] = data[i % 2];
        data += 2;
        size -= 2;
        receiver.OnPacket(packet.data(), 5000);
        if (choice & 0x80)
            (void)receiver.Read(out.data(), static_cast<std::uint32_t>(out.size()));
    }
    (void)receiver.Read(out.data(), static_cast<std::uint32_t>(out.size()));
    std::uint32_t stats[TStreamReceiver::kStatCount];
    receiver.GetStatistics(stats);
    receiver.Close();
    return 0;
}
