// A stand-in for the XDG desktop portal's Settings interface on the private session bus,
// serving the colour scheme and announcing its changes.
#pragma once

#include "gui/BusService.h"

#include <gio/gio.h>
#include <string>
#include <vector>

namespace driftdeck::test {

class FakePortal {
public:
    // With `offersReadOne` false only the older Read method exists.
    FakePortal(bool offersReadOne, guint32 scheme);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Connects and owns the portal's name; an error text when that is impossible.
    std::string start();
    void change(guint32 scheme);
    // While holding, requests are kept unanswered until releaseHeld().
    void holdReplies(bool hold) { holding_ = hold; }
    void releaseHeld();

    int requests = 0;

private:
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    void answer(const std::string& method, GDBusMethodInvocation* invocation);

    bool offersReadOne_;
    guint32 scheme_;
    bool holding_ = false;
    std::vector<std::pair<std::string, GDBusMethodInvocation*>> held_;
    BusService service_;
};

} // namespace driftdeck::test
