#pragma once

namespace kestavo::platform {

// Gives the new file `replacement` the owner, group and permission bits of
// the regular file `original` that it is to replace, neither followed
// through a link. False when the system refuses (another user's file, a
// group the user is not in); the caller then must not replace it. Windows:
// a file carries no such owner and mode there; nothing to do, true.
bool TakeOwnerAndMode(const char* original, const char* replacement);

}  // namespace kestavo::platform
