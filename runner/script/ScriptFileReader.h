#pragma once

#include "ScriptSource.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

// A job's script file as the runner reads it: an encrypted script (".rblv") is decrypted in
// memory with the passphrase (candidate 1), block by block, never onto the disk; a UTF-8
// byte-order mark at the start is skipped; with a centre number, it takes the place of each
// %CENTRE%. The file is left as it is. Reading throws std::runtime_error, whose text names the
// file, when it cannot be read or decrypted ("Invalid file format"); so does opening.
// wrapPlain, when given, wraps the file's plain bytes (decrypted, the mark still there) before
// the mark and the centre are seen to: to watch or check them as they are read.
using PlainBytesWrapper = std::function<std::unique_ptr<ScriptSource>(std::unique_ptr<ScriptSource>)>;
std::unique_ptr<ScriptSource> openScriptFile(const QString& path, std::string_view passphrase,
                                             const QByteArray& centre = {}, const PlainBytesWrapper& wrapPlain = {});
