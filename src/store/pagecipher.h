// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside the store only: how the program keys its files, and the page layout of the cipher.

#include <QByteArray>
#include <QString>

namespace store::cipher {

// Every page of a dictionary file, the first one included, is this large.
inline constexpr int kPageSize = 4096;

// The page layout: the first 16 bytes of a file are the salt of its HMAC key, and the last 48
// bytes of every page hold the page's IV and its HMAC-SHA1.
inline constexpr int kSaltBytes = 16;
inline constexpr int kReserveBytes = 48;
inline constexpr int kIvBytes = 16;
inline constexpr int kHmacBytes = 20;

// The password every dictionary file shares. The program's own files are opened with the raw
// key derived from it (RawKeyHex); Jet files are opened with the password itself.
QString SharedPassword();

enum class Digest { Sha1, Sha256 };

// PBKDF2 with HMAC over `digest`: `length` bytes of key from the password and the salt.
QByteArray DeriveKey(Digest digest, const QByteArray &password, const QByteArray &salt, int iterations,
                     int length);

// The 16 bytes of the header that follow SQLite's magic text (page size, format versions, reserved
// bytes per page, ...), decrypted from the file's first page when that page carries the HMAC of
// the program's key; empty for any other file.
QByteArray AuthenticHeader(const QString &path);

} // namespace store::cipher
