// One system-wide keyboard shortcut, registered with the desktop. Key codes are the stored
// virtual key codes (49 = Space) and modifiers the stored Carbon bits; each implementation
// maps them to its own keyboard and back for the shortcut recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace driftdeck {

// The Carbon modifier bits, the stored form of a shortcut's modifiers.
namespace CarbonModifier {
inline constexpr std::uint32_t control = 0x1000;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t command = 0x100;
} // namespace CarbonModifier

// A key event's modifier flags, independent of any toolkit.
enum class Modifier : std::uint8_t {
    control = 1 << 0,
    option = 1 << 1,
    shift = 1 << 2,
    command = 1 << 3,
    capsLock = 1 << 4,
    function = 1 << 5,
    numericPad = 1 << 6,
};

class ModifierFlags {
public:
    constexpr ModifierFlags() = default;
    constexpr ModifierFlags(std::initializer_list<Modifier> modifiers) {
        for (Modifier modifier : modifiers)
            insert(modifier);
    }

    constexpr bool contains(Modifier modifier) const {
        return (bits_ & static_cast<std::uint8_t>(modifier)) != 0;
    }
    constexpr void insert(Modifier modifier) { bits_ |= static_cast<std::uint8_t>(modifier); }
    constexpr bool operator==(const ModifierFlags&) const = default;

private:
    std::uint8_t bits_ = 0;
};

// A key press in the stored form, as the shortcut recorder needs it.
struct RecordedKey {
    std::uint32_t keyCode = 0; // virtual key code
    ModifierFlags modifiers;
    // What the key produces without modifiers; none when it produces no character.
    std::optional<std::string> characters;
};

class HotKeyRegistrar {
public:
    virtual ~HotKeyRegistrar() = default;

    // Registers the one shortcut, replacing any earlier one; false when the desktop refuses
    // it (another application holds it, or the keyboard has no such key). A refusal leaves
    // no shortcut registered.
    virtual bool registerKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
    virtual void unregisterKey() = 0;

    // Called on the main thread, from inside event dispatch, for every press of the
    // registered shortcut, with the press's own time on the desktop's clock (0 when it has
    // none); an empty function stops the calls.
    virtual void setPressedHandler(std::function<void(std::uint32_t eventTime)> handler) = 0;

    // A key event of our own windows in the stored form. `nativeKeyCode` and `nativeState`
    // are the event's hardware key code and modifier state as the toolkit reports them.
    // None for a key that has no virtual key code.
    virtual std::optional<RecordedKey> recordedKey(std::uint32_t nativeKeyCode,
                                                   std::uint32_t nativeState) const = 0;
};

} // namespace driftdeck
