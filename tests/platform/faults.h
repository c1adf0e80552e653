// Code that crashes the way a broken plug-in would, for the crash report and
// crash guard tests. UBSan would stop these before the real signal, so it is
// kept out of them; ThreadSanitizer would record the store to null before it
// faults and take two threads crashing at once for a data race.
#pragma once

namespace oxle::platform {

__attribute__((noinline, no_sanitize("undefined", "thread"))) inline void writeThroughNull(void*) {
    volatile int* volatile nowhere = nullptr;  // read back unknown, so the store stays a real one
    *nowhere = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) inline void divideByZero(void* zero) {
    volatile int divisor = *static_cast<int*>(zero);
    volatile int numerator = 7;  // not 1, whose quotient a compiler may work out without dividing
    volatile int result = numerator / divisor;
    (void)result;
}

}  // namespace oxle::platform
