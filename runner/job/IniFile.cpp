#include "IniFile.h"

#include "Windows1252.h"

#include <QFile>
#include <QStringDecoder>

// Bytes are decoded by this class itself; SimpleIni only splits the file.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <vector>

struct IniFile::Data {
    // Multi-key, so that every line of a repeated key is kept: each line is listed, and each
    // reads the first value.
    CSimpleIniA ini{false, true, false};
    bool utf8 = false;
};

IniFile::IniFile()
    : d(std::make_unique<Data>())
{
    d->ini.SetQuotes(true);
}

IniFile::~IniFile() = default;

bool IniFile::load(const QString& path)
{
    d = std::make_unique<Data>();
    d->ini.SetQuotes(true);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;

    // Files written on the operator's machine are Windows-1252; one saved by a Linux editor is
    // UTF-8, and reading it as Windows-1252 would garble accented script names.
    QStringDecoder probe(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = probe.decode(bytes);   // the conversion runs here
    Q_UNUSED(asUtf8);
    d->utf8 = !probe.hasError();

    return d->ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) >= 0;
}

QString IniFile::decode(const char* bytes) const
{
    if (!bytes)
        return {};
    return d->utf8 ? QString::fromUtf8(bytes) : Windows1252::decode(QByteArray(bytes));
}

QByteArray IniFile::encode(const QString& name) const
{
    return d->utf8 ? name.toUtf8() : Windows1252::encode(name);
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return d->ini.GetValue(encode(section).constData(), encode(key).constData(), nullptr) != nullptr;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    const char* value = d->ini.GetValue(encode(section).constData(), encode(key).constData(), nullptr);
    return value ? decode(value) : fallback;
}

std::optional<int> IniFile::readInteger(const QString& section, const QString& key) const
{
    const char* value = d->ini.GetValue(encode(section).constData(), encode(key).constData(), nullptr);
    if (!value)
        return std::nullopt;
    return parseInteger(decode(value));
}

QStringList IniFile::readKeys(const QString& section) const
{
    // The section's own entries, one per line: SimpleIni's key list would give a repeated key once.
    const CSimpleIniA::TKeyVal* entries = d->ini.GetSection(encode(section).constData());
    if (!entries)
        return {};
    std::vector<CSimpleIniA::Entry> lines;
    lines.reserve(entries->size());
    for (const auto& entry : *entries)
        lines.push_back(entry.first);
    std::sort(lines.begin(), lines.end(), CSimpleIniA::Entry::LoadOrder());
    QStringList names;
    for (const auto& line : lines)
        names.append(decode(line.pItem));
    return names;
}

std::optional<int> IniFile::parseInteger(const QString& text)
{
    bool ok = false;
    int value = 0;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace())
        value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
