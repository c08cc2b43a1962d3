// The subscriber table "Users.dbf": header, field descriptors, records; through the
// table engine and through the subscriber list that the program loads from it.
#include "FuzzSupport.h"
#include "subscribers/JDXTable.h"
#include "subscribers/UserList.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::inputFile(data, size, "Users.dbf");
    {
        TJDXTable table;
        table.FilePath = fuzz::folder();
        table.FileName = "Users.dbf";
        if (table.Open() == 0) {
            for (bool more = table.First(); more; more = table.Next()) {
                for (int i = 0; i < table.FieldCount(); ++i)
                    (void)table.Field(i)->GetAsString();
            }
            table.Close();
        }
    }
    // The list opens the same bytes again (it creates a table only when none exists).
    fuzz::inputFile(data, size, "Users.dbf");
    TUserList list(path);
    for (int i = 0; i < list.GetCount(); ++i)
        (void)list.GetItem(i)->FIO;
    list.Sort(1, 1);
    return 0;
}
