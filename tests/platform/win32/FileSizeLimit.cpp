#include "../FileSizeLimit.h"

namespace tarvex::platform::testing {

// Windows has no per-process limit on file sizes; tests that need one skip themselves.
FileSizeLimit::FileSizeLimit(uint64_t) {
}
FileSizeLimit::~FileSizeLimit() = default;

} // namespace tarvex::platform::testing
