// Whether the process runs inside a virtual machine, where hardware video
// decoding stays off.
// Thread rule: safe on any thread.
#pragma once

namespace oxle::media {

bool insideVirtualMachine();

}  // namespace oxle::media
