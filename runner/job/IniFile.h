#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Read-only ini file with the semantics the kit's files were written for: section and key
// names match without regard to case, values are trimmed and lose one pair of enclosing
// double quotes, a key given twice keeps its first value, and key names come back in file
// order. The file's bytes are Windows-1252 text unless they form valid UTF-8.
class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // False when the file cannot be read; the object then answers every read with its default.
    bool load(const QString& path);

    bool hasKey(const QString& section, const QString& key) const;
    // The value as read, empty text when the key is there without a value; the default when absent.
    QString readString(const QString& section, const QString& key, const QString& fallback = {}) const;
    // A 32-bit integer (decimal, or hexadecimal written $1F or 0x1F); nothing when the key is
    // absent, empty or not an integer.
    std::optional<int> readInteger(const QString& section, const QString& key) const;
    // Key names of the section in file order, one per line: a key given on two lines is listed
    // twice (and reads its first value both times).
    QStringList readKeys(const QString& section) const;

    // The integer rule on its own, for values that did not come from a file.
    static std::optional<int> parseInteger(const QString& text);

private:
    QString decode(const char* bytes) const;
    QByteArray encode(const QString& name) const;

    struct Data;
    std::unique_ptr<Data> d;
};
