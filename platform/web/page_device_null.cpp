// The page without a drawing device: every graphics call is accepted and
// nothing is drawn (the canvas stays as the context clears it).
#include "platform/null_gfx.h"
#include "platform/web/page_device.h"

namespace gfx {

Device* createPageDevice(int, int, int, std::string*) { return createNullDevice(); }
void preparePageDevice() {}
const char* pageDeviceName() { return "null"; }

}  // namespace gfx
