// SPDX-License-Identifier: GPL-3.0-or-later
// augurdex-jet-read: reads one table of a Jet database with libmdb and writes it to standard
// output as a table stream (rowstream.h). The program runs it as a short-lived process with
// limits on time and memory, so that a file that makes libmdb crash or loop costs nothing but
// this process. It opens the file read-only and writes nothing but the stream.

#include "mdbread.h"
#include "rowstream.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: augurdex-jet-read FILE TABLE JET3_CHARSET\n"
                             "Writes the table's rows to standard output as a table stream.\n");
        return 2;
    }
    // The stream gets a descriptor of its own; anything the library prints goes to stderr.
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 3;
    jet::RowStreamWriter writer([out](const char *data, qsizetype size) {
        while (size > 0) {
            const ssize_t written = ::write(out, data, size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    });
    QString problem;
    if (jet::ReadWithLibmdb(QFile::decodeName(argv[1]), QString::fromUtf8(argv[2]), QByteArray(argv[3]),
                            writer, &problem))
        return 0;
    writer.failure(problem);
    return 1;
}
