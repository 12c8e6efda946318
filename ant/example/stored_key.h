// Whether the registry holds a string value, told apart from whether it
// could be read at all: the example stores a key of its own only where
// none is stored, never over one it could not read.
#pragma once

#include "platform/registry.h"
#include "platform/types.h"

#include <string>

namespace senvoy_example {

enum class Stored { Yes, No, CannotTell };

// The registry answers "no such value" without an error of its own, and a
// registry it could not read (no descriptor, a file it cannot open) with
// ERROR_READ_FAULT: that one is no answer, the value may well be stored.
inline Stored storedString(ce::reg::Root root, const std::string& key, const std::string& name)
{
    ce::setLastError(ce::ERROR_SUCCESS);
    if (ce::reg::getString(root, key, name))
        return Stored::Yes;
    return ce::getLastError() == ce::ERROR_READ_FAULT ? Stored::CannotTell : Stored::No;
}

} // namespace senvoy_example
