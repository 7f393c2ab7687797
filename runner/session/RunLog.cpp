#include "RunLog.h"

#include "RunState.h"
#include "LogView.h"
#include "Windows1252.h"

#include <QFile>
#include <QTime>

#include <cstdio>

RunLog::RunLog(RunState& state, LogView* view)
    : m_state(state)
    , m_view(view)
{
}

QString RunLog::makeFileName(const QString& programDir, const QDateTime& created)
{
    return programDir + QStringLiteral("Log") + created.toString(QStringLiteral("ddMMyy-HHmmss")) + QStringLiteral(".txt");
}

QString RunLog::timeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

void RunLog::ensureLogFile()
{
    if (m_state.SilentMode || m_state.LogFileName.isEmpty() || QFile::exists(m_state.LogFileName))
        return;
    QFile file(m_state.LogFileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

namespace {

std::FILE* openExisting(const QString& path)
{
#ifdef _WIN32
    // The wide name: a kit folder outside the ANSI code page too.
    return _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"r+b");
#else
    return std::fopen(QFile::encodeName(path).constData(), "r+b");
#endif
}

} // namespace

void RunLog::write(const QString& text, bool window)
{
    if (window && m_view)
        m_view->appendLogView(text);
    if (m_state.SilentMode || m_state.LogFileName.isEmpty())
        return;

    // Appending never creates the file: a line written before EnsureLogFile is lost.
    std::FILE* f = openExisting(m_state.LogFileName);
    if (!f)
        return;
    const QByteArray line = Windows1252::encode(text) + "\r\n";
    if (std::fseek(f, 0, SEEK_END) == 0) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), f);
        std::fflush(f);
    }
    std::fclose(f);
}

void RunLog::writeStamped(const QString& text, bool window)
{
    write(timeStamp() + text, window);
}
