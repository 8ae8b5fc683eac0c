#pragma once

namespace moor::crypto {

// OpenSSL frees its state from an exit handler unless told otherwise. A
// thread detached on purpose (a remote session closed in the background, an
// operation left running at quit) may still be inside OpenSSL, through
// libssh2 or libcurl, while the process exits, and would then take a freed
// lock. So OpenSSL keeps its state until the process ends and the system
// takes it back. This file's own initializer asks for that before main();
// calling it again from code that uses OpenSSL keeps the file linked in.
// Any thread; only the first call can change anything.
void keep_openssl_until_exit();

}  // namespace moor::crypto
