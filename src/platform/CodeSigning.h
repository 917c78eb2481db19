// Who signed a disk image or an application bundle: a static code object for a path, a
// requirement compiled from its text, and the verdict of the one against the other.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace driftdeck {

class CodeSigning {
public:
    // The signed code at a path, read once; opaque to callers.
    class StaticCode {
    public:
        virtual ~StaticCode() = default;
    };
    // A compiled requirement; opaque to callers.
    class Requirement {
    public:
        virtual ~Requirement() = default;
    };

    enum class Validity {
        valid,     // signed, intact, and by the signer the requirement names
        notSigned, // carries no signature at all
        invalid,   // damaged, altered, or signed by someone else
    };

    // What a check looks at. The checks of an installed bundle ask for everything; where the
    // platform always checks everything the flags change nothing.
    enum CheckFlags : unsigned {
        defaultFlags = 0,
        checkAllArchitectures = 1,
        checkNestedCode = 8,
        strictValidate = 16,
    };

    virtual ~CodeSigning() = default;

    // None when nothing can be read at `path`.
    virtual std::unique_ptr<StaticCode> staticCode(const std::filesystem::path& path) const = 0;
    // None when `text` is not a requirement this platform understands.
    virtual std::unique_ptr<Requirement> requirement(const std::string& text) const = 0;
    virtual Validity checkValidity(const StaticCode& code, const Requirement& requirement,
                                   unsigned flags) const = 0;
};

} // namespace driftdeck
