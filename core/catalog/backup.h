// Backup and restore of the whole library database, both through SQLite's online backup
// interface; the live library is read and replaced only under the exclusive store lock.
#pragma once

#include <string>

#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Copies the library, from one read snapshot, into a new file at `destination`. Something already
// there gives conflict "备份目标已存在，请选择新文件名". The copy is written under a partial name
// beside the destination and takes the destination's name only once complete; a failed copy
// leaves nothing behind.
Status create_backup(Store& store, const std::string& destination);

// Replaces the library with the backup at `backup_path`, which is untrusted: it must be a
// regular file (anything else is refused unopened, as an unreadable file), is read read-only,
// must be of schema version 1 to 11, pass SQLite's integrity and foreign-key checks, and after
// migration in memory hold the tables and columns of version 11 and exactly the objects that
// migrating a new library makes, each with the definition migrate gives it (no trigger, no view,
// no table or index redefined). The backup is read and checked before the store lock is taken,
// so a file that is slow to open holds up nothing but the restore. The restored library grants
// nothing (managed locations inactive, locators invalid, grants and tracking policies off, no
// saved operations), its search index is rebuilt, and both counters end one above the live ones.
// The live library is first copied to "pre-restore-{uuid}.sqlite3" beside it, and changes only
// when the whole copy completes; the Store's restore count then rises by one. Any failure leaves
// the live library and the restore count as they were.
Status restore_backup(Store& store, const std::string& backup_path);

}  // namespace ferncrest::core
