/*
 * Defines the program-wide driver objects, the transport events and the per-unit dialled-digit
 * table with its lock.
 */
#include "BoardGlobals.h"

namespace zelan::boardtest {

CJdx32Driver BoardDriver;
CJdx32Driver PultDriver;
CEvent RxEvent;
CEvent TxEvent;
CEvent PultRxEvent;

} // namespace zelan::boardtest

namespace zelan::boardtest {
std::string SoglDialDigits[3][8];
std::mutex SoglDialDigitsLock;
} // namespace zelan::boardtest
