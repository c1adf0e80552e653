// The monotonic high-resolution clock.
// Thread rule: any thread.
#pragma once

namespace oxle::platform {

// Seconds from the performance counter; monotonic, with an arbitrary origin.
double nowSeconds();
void preciseSleep();  // nothing to do here

}  // namespace oxle::platform
