// Prints, when libzelanutil.so could prepare its key, the key stream's
// first bytes so that a test can tell which pass phrase was taken; else the reason.
#include <cstdio>

#include "zelanutil.h"

int main() {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!Encrypt(bytes, 4, 1)) {
        // The program runs on; the library says which setting is wrong.
        std::printf("%s\n", CipherProblem());
        return 2;
    }
    std::printf("%02x%02x%02x%02x\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    return 0;
}
