// The board test program's configuration replies (184-byte datagrams), taken as the
// reply thread takes them, with each kind of request pending in turn. Input: chunks of
// one byte (the pending request and the sender) and one datagram.
#include "FuzzSupport.h"
#include "network/UdpTransport.h"

#include <cstring>
#include <mutex>

namespace zelan::boardtest {

struct TUdpTransportFuzz {
    static void Reply(TUdpTransport& t, std::uint8_t choice, const std::uint8_t* d,
                      std::uint32_t from) {
        {
            std::lock_guard lock(t.mutex_);
            t.pending_ = static_cast<TUdpTransport::Pending>(choice % 5);
            t.pendingIndex_ = (choice >> 3) & 1 ? 0 : 7; // a listed board, or none
            t.pendingAddr_ = from;
            t.typeMask_ = 4;
        }
        t.HandleReply(d, from);
    }
    static void List(TUdpTransport& t, std::uint32_t addr) {
        TDeviceDataItem item;
        udp::PutAddr(item.record.data() + udp::rec::kAddress, addr);
        std::lock_guard lock(t.mutex_);
        t.devices_.push_back(std::move(item));
    }
};

} // namespace zelan::boardtest

using namespace zelan::boardtest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t board = udp::ParseAddr("127.0.0.2");
    const std::uint32_t other = udp::ParseAddr("127.0.0.3");
    TUdpTransport transport;
    TUdpTransportFuzz::List(transport, board);
    while (size > 0) {
        const std::uint8_t choice = zelan::fuzz::takeByte(data, size);
        const std::size_t n = std::min(size, udp::kDatagramSize);
        std::uint8_t datagram[udp::kDatagramSize] = {};
        std::memcpy(datagram, data, n);
        data += n;
        size -= n;
        // As the reply thread: whole datagrams with the header only.
        if (n == udp::kDatagramSize && std::memcmp(datagram, udp::kHeader, udp::kHeaderSize) == 0)
            TUdpTransportFuzz::Reply(transport, choice, datagram, (choice & 0x80) ? other : board);
    }
    for (int i = 0; i < transport.GetDeviceCount(); ++i) {
        std::uint8_t record[udp::kRecordSize];
        (void)transport.GetDeviceData(i, record);
        std::uint32_t bits = 0;
        (void)transport.TakeDeviceEvents(i, &bits);
    }
    return 0;
}
