// Where sessions report a bell and their child's end; the attention centre listens here.
#pragma once

#include <memory>

namespace driftdeck {

class TerminalSession;

class SessionAttention {
public:
    virtual ~SessionAttention() = default;
    // Both on the main thread.
    virtual void bell(const std::shared_ptr<TerminalSession>& session) = 0;
    virtual void exited(const std::shared_ptr<TerminalSession>& session) = 0;
};

} // namespace driftdeck
