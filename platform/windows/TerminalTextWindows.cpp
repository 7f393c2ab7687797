#include "TerminalText.h"

#include <windows.h>

QByteArray TerminalText::encode(const QString& text)
{
    // The console's own code page (often the OEM one), else the ANSI code page of the kit's files;
    // a character the page lacks gets its nearest stand-in ("é" as "e") or '?'.
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0)
        codePage = CP_ACP;
    const std::wstring wide = text.toStdWString();
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    QByteArray out(size, '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}
