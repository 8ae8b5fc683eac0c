/*
 * Joins an error's message and its causes into one text.
 */
#include "quillmoor/app/error_text.h"

namespace quillmoor {

std::string error_text(const moor::Error& error) { return error.chain_text(": "); }

}  // namespace quillmoor
