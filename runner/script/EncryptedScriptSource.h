#pragma once

#include "CryptCbc.h"
#include "ScriptSource.h"

#include <QString>

// An encrypted script file decrypted piece by piece in memory: no plain text reaches the disk,
// and none is held beyond the piece being read. The final block's checks are those of the
// format: a bad one ends the reading with an error naming the file, after the pieces before it.
// A piece that is not script text (a control byte other than tab, line feed, form feed, carriage
// return and the end-of-file mark, a NUL among them) ends it the same way ("Invalid file
// format"): what a wrong key decrypts.
class EncryptedScriptSource : public ScriptSource {
public:
    // Throws std::runtime_error when the file cannot be opened.
    EncryptedScriptSource(const QString& path, const uint8_t* key, int32_t keyLength);
    bool read(QByteArray& piece) override;

private:
    QString m_path;
    std::unique_ptr<DecryptedFileReader> m_reader;
};
