// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary files in the Jet format of the first releases, read whole through the reader process.
#include "jetfile.h"

#include "names.h"
#include "pagecipher.h"

#include "jet/reader.h"
#include "jet/table.h"

namespace store::jetfile {

const QString &ReadOnlyReason() {
    static const QString reason = QStringLiteral(
        "the file is in the Jet (Access .mdb) format of the first releases, which the program reads "
        "but never writes; convert the program folder to the program's own format first "
        "(augurdex-dict convert)");
    return reason;
}

// A Jet file is read whole, by the reader process, when it is opened.
std::shared_ptr<const jet::Table> ReadWhole(const QString &path, jet::Format format, Access access) {
    if (format == jet::Format::Ace)
        throw StoreError(path,
                         QStringLiteral("an Access 2007 or later database, which the program does not read"));
    if (access == Access::ReadWrite)
        throw StoreError(path, ReadOnlyReason());
    try {
        return std::make_shared<const jet::Table>(
            jet::ReadTable(path, QStringLiteral("data"), cipher::SharedPassword()));
    } catch (const jet::ReadError &error) {
        // The reason may quote the reader process, which is no more trusted than the file.
        throw StoreError(path, Printable(error.reason()));
    }
}

} // namespace store::jetfile
