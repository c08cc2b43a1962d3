#pragma once
// Objects that live for the whole program: the board under test, the technological
// console and the events the driver and the transport signal.
#include "Event.h"
#include "JdxDriver.h"

namespace zelan::boardtest {

extern CJdx32Driver BoardDriver;
extern CJdx32Driver PultDriver;
extern CEvent RxEvent;
extern CEvent TxEvent;
extern CEvent PultRxEvent;

} // namespace zelan::boardtest

#include <mutex>
#include <string>

namespace zelan::boardtest {
// Dialled digits per line-matching unit and line, appended to by the unit replies (on
// the receive thread) and shown by the windows: read and written under the lock. A
// reply can name lines 0 to 7, so every per-line table has eight lines.
extern std::string SoglDialDigits[3][8];
extern std::mutex SoglDialDigitsLock;
} // namespace zelan::boardtest
