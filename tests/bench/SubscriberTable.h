#pragma once
// A subscriber table of realistic records for the benchmarks, written in one pass.
#include <cstdint>
#include <string>

#include <subscribers/JDXTable.h>
#include <subscribers/UserList.h>

#include "RealisticSubscribers.h"

namespace zelan::bench {

// Creates folder/fileName with `count` records of RealisticSubscribers.
inline void WriteSubscriberTable(const std::string& folder, const std::string& fileName,
                                 std::uint64_t count) {
    { TUserList create(folder + "/" + fileName); }
    TJDXTable t;
    t.FilePath = folder;
    t.FileName = fileName;
    t.Open();
    t.SetBufferedAppends(true);
    for (std::uint64_t i = 0; i < count; ++i)
        t.AppendRecord(RealisticSubscribers::Record(i));
    t.Sync();
}

} // namespace zelan::bench
