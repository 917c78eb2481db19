// The attention centre as the sessions and their store see it: sessions report a bell, their
// child's end and the start of each burst of output; the store says when what is on screen
// has been seen.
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
    // Clears the attention of the sessions now on screen.
    virtual void markSeen() = 0;
    // The session's output began a burst, so its quiet test has something to watch again.
    // On the main thread.
    virtual void outputBegan(const std::shared_ptr<TerminalSession>& session) = 0;
};

} // namespace driftdeck
