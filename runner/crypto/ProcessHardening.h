#pragma once

// The process holds administrator passwords and decrypted scripts in memory: no core dump of
// it may land on the disk (beside the kit, for instance). Sets the core size limit to 0 and
// makes the process non-dumpable, as password managers do. Call first in main().
void ForbidCoreDumps();
