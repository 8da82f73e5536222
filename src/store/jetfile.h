// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside the store only: Jet (Access ".mdb") files of the first releases, which the store reads
// whole through the reader process and never writes.

#include "connection.h"

#include "jet/jetformat.h"

#include <QString>

#include <memory>

namespace store::jetfile {

// Why a Jet file is not written: the folder must be converted first.
const QString &ReadOnlyReason();

// Reads the table `data` of a Jet file of the given format whole, with the shared password.
// Throws StoreError for an Access 2007 file, for a write access, and when the reader fails.
std::shared_ptr<const jet::Table> ReadWhole(const QString &path, jet::Format format, Access access);

} // namespace store::jetfile
