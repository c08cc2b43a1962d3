// A notification state dump (.znsd, 66-byte records) restored into a few subscribers.
#include "FuzzSupport.h"
#include "run/NotifyState.h"
#include "subscribers/UserListItem.h"

#include <vector>

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<TUserListItem> items(3);
    items[0].FIO = "Иванов Иван";
    items[0].TLF = "5550100";
    items[1].FIO = "Петров";
    items[1].TLF = "";
    items[2].FIO = std::string(40, 'N');
    items[2].TLF = std::string(30, '9');
    std::vector<TUserListItem*> rows;
    // One record is read per marked row.
    for (auto& item : items) {
        item.Marked = true;
        rows.push_back(&item);
    }
    (void)LoadNotifyState(fuzz::inputFile(data, size, "state.znsd"), rows);
    return 0;
}
