// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dictionary files: encrypted SQLite (SQLCipher) databases, each with one table `data`, read
// through a client-side record set that holds the whole result of "select * from data".
// Dictionary files in the Jet (Access ".mdb") format of the first releases are recognised by
// their content and read the same way, through a separate reader process (jet/reader.h); they
// are never written: jetconvert.h turns a folder of them into the program's own files.
//
// The store's whole surface, in parts:
//   storeerror.h   StoreError, the one failure it reports
//   connection.h   opening, checking and creating files; the merge's writes
//   recordset.h    the rows of a file, and scans over them
//   stamp.h        what tells one version of a file from another
//   names.h        dictionary names, the program folder's paths, text quoted in messages
//   cipher.h       the key every file is opened with, and the engine's version

#include "cipher.h"
#include "connection.h"
#include "names.h"
#include "recordset.h"
#include "stamp.h"
#include "storeerror.h"
