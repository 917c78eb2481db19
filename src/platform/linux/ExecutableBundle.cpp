// An installed bundle keeps the program in its bin folder; a build tree has no bundle.
#include "platform/linux/ExecutableBundle.h"

namespace driftdeck {

ExecutableBundle::ExecutableBundle(std::filesystem::path executable) {
    auto bin = executable.parent_path();
    if (bin.filename() == "bin" && bin.parent_path().extension() == ".app")
        bundle_ = bin.parent_path();
}

} // namespace driftdeck
