// The session store on fakes, with readable names for sessions and trees, shared by the
// store's and the arrangement's tests.
#pragma once

#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "sessions/SessionStore.h"

#include <gtest/gtest.h>
#include <map>

namespace driftdeck::test {

// The store on fake views, a fake loop and in-memory defaults; sessions are named A, B, C…
// in the order they were opened, and trees print as h[A, v[B, C]].
class StoreTest : public testing::Test {
protected:
    StoreTest() { store = std::make_unique<SessionStore>(deps()); }

    SessionStore::Dependencies deps() {
        return {world.deps(), arrangement, dialogs, panel, world.log};
    }

    std::shared_ptr<TerminalSession> openShell() {
        auto session = store->open(shellHarness(), "/tmp");
        name(session->id);
        return session;
    }
    // The first showing's restore, run to its end.
    void bootstrap() {
        store->bootstrapIfNeeded();
        panel.endSlideIn();
        world.queue.runPending();
    }
    static Harness shellHarness() { return {"shell", "Shell", "", "terminal", true, true}; }

    void setLayout(SessionLayout layout) {
        auto values = world.preferences().values.get();
        values.layout = layout;
        world.preferences().values = values;
        world.queue.runPending();
    }

    // Sessions the store opened itself are named on first sight, in tab order.
    std::string name(const std::optional<Uuid>& id) const {
        if (!id)
            return "none";
        for (const auto& session : store->sessions.get())
            if (!names.contains(session->id))
                names[session->id] = std::string(1, static_cast<char>('A' + names.size()));
        auto it = names.find(*id);
        return it == names.end() ? "?" : it->second;
    }
    std::string text(const PaneNode& node) const {
        if (const Uuid* id = node.asLeaf())
            return name(*id);
        const auto* split = node.asSplit();
        std::string out = split->axis == SplitAxis::horizontal ? "h[" : "v[";
        for (std::size_t i = 0; i < split->children.size(); ++i)
            out += (i ? ", " : "") + text(split->children[i]);
        return out + "]";
    }
    std::string tree() const { return store->root.get() ? text(*store->root.get()) : "none"; }
    std::string selection() const { return name(store->selectedID.get()); }

    SessionWorld world;
    MemoryUserDefaults arrangement;
    FakeDialogs dialogs;
    FakePanel panel;
    std::unique_ptr<SessionStore> store;
    mutable std::map<Uuid, std::string> names;
};

} // namespace driftdeck::test
