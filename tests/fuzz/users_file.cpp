// The users file: 202-byte enciphered records, read by both logins.
#include "FuzzSupport.h"
#include "users/UsersFile.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzz input is stored as ZELANUsers.dat and checked with a fixed login and with a
    // 20-character name and an empty password.
    const UsersFile file(fuzz::inputFile(data, size, "ZELANUsers.dat"));
    (void)file.check("admin", "admin");
    (void)file.check(std::string(20, 'a'), "");
    UsersFile all(file.path());
    // Each record that readAll decodes is checked with its own name and password.
    if (auto users = all.readAll()) {
        for (const TUserRecord& u : *users)
            (void)all.check(u.Name, u.Password);
    }
    return 0;
}
