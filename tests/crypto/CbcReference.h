#pragma once

#include <QByteArray>

// A second, independent maker and reader of the encrypted script format, written directly on
// OpenSSL's AES-128-CBC with padding off: the tests check the converter against it.
namespace CbcReference {

// chain (16 bytes) followed by AES-128-CBC(iv = chain) of plain + final block. countByte < 0
// means the true count (plain.size() % 16).
QByteArray Encrypt(const QByteArray& key, const QByteArray& chain, const QByteArray& plain, int countByte = -1);

// Plain AES-128-CBC decryption of everything after the first block, with the first block as IV.
QByteArray DecryptBody(const QByteArray& key, const QByteArray& file);

} // namespace CbcReference
