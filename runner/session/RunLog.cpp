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
    if (m_state.SilentMode || QFile::exists(m_state.LogFileName))
        return;
    QFile file(m_state.LogFileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

void RunLog::write(const QString& text, bool window)
{
    if (window && m_view)
        m_view->appendLogView(text);
    if (m_state.SilentMode || m_state.LogFileName.isEmpty())
        return;

    // Appending never creates the file: a line written before EnsureLogFile is lost. QFile takes
    // any name the system does (Windows: wide names, outside the ANSI code page too).
    QFile f(m_state.LogFileName);
    if (!f.open(QIODevice::Append | QIODevice::ExistingOnly))
        return;
    f.write(Windows1252::encode(text) + "\r\n");
    f.flush();
}

void RunLog::writeStamped(const QString& text, bool window)
{
    write(timeStamp() + text, window);
}
