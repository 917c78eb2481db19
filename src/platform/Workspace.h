// The desktop around us: whether Driftdeck is the active application (one of its own
// windows has the input focus).
#pragma once

namespace driftdeck {

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool isApplicationActive() const = 0;
};

} // namespace driftdeck
