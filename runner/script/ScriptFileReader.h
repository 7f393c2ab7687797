#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

// Reads a job's script file as the runner runs it: an encrypted script (".rblv") is decrypted
// in memory with the passphrase (candidate 1), never onto the disk; a UTF-8 byte-order mark at
// the start is skipped. The file is left as it is. Throws std::runtime_error, whose text names
// the file, when it cannot be read or decrypted ("Invalid file format").
QByteArray readScriptFile(const QString& path, std::string_view passphrase);
