// The displays and the pointer, in the panel's coordinates: points with the origin at the
// bottom-left corner of the primary display and y growing upwards.
#pragma once

#include <optional>
#include <vector>

namespace driftdeck {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    // Half-open the way a pixel row belongs to one display only: the left and top edges are
    // inside, the right and bottom edges are not.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y > minY() && p.y <= maxY();
    }
    bool operator==(const Rect&) const = default;
};

struct Screen {
    Rect frame;
    Rect visibleFrame; // without panels and docks that reserve space
    bool operator==(const Screen&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // In the system's order; empty when no display is connected.
    virtual std::vector<Screen> screens() const = 0;
    // The primary display (the first when none is marked); none without displays.
    virtual std::optional<Screen> mainScreen() const = 0;
    virtual Point mouseLocation() const = 0;
};

} // namespace driftdeck
