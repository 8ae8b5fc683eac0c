#pragma once

#include "moor-core/scratch/scratch_dir.h"

namespace moor::database {

// The private temporary folders of the dumps ("quillmoor-db-" for a dump):
// 0700, named by the prefix and
// 6 random characters, inside the calling thread's scratch root (else the
// system temporary folder), removed with their content when dropped.
using DumpScratchDir = ScratchDir;

}  // namespace moor::database
