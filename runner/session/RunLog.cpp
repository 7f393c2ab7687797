/*
 * Appends the run's lines to its log file and passes those marked for the operator to the view. In
 * a run with prepared names, ensureLogFile() must come first: it claims the file, and until then
 * write() leaves the file alone. Each line opens, extends and closes the file by itself; lines
 * lost in such a run go to lineLost(), which counts them and makes the outcome at least
 * Incomplete.
 */
#include "RunLog.h"

#include "RunState.h"
#include "LogView.h"
#include "TerminalText.h"
#include "Windows1252.h"

#include <QFileInfo>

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
    RunFiles& files = *m_state.Files;
    if (!files.prepared()) {
        if (m_state.SilentMode || m_state.LogFileName.isEmpty() || QFile::exists(m_state.LogFileName))
            return;
        // Created empty here because write() opens only a file that exists.
        QFile file(m_state.LogFileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.close();
        return;
    }
    if (m_state.SilentMode || files.claimed())
        return;
    const QString path = files.claim();
    if (path.isEmpty()) {
        // Neither the kit folder nor the user's folder takes it: every line is lost, and said so.
        lineLost(QStringLiteral("Journal impossible à créer (") + m_state.LogFileName
                 + QStringLiteral(") : les lignes de cette exécution sont perdues."));
        return;
    }
    // Must precede the notice below, since write() opens the path held in LogFileName.
    m_state.LogFileName = path;
    if (files.fellBack())
        write(QStringLiteral("Dossier du kit non accessible en écriture : journal et rapport dans ")
                  + QFileInfo(path).absolutePath(),
              true);
}

void RunLog::lineLost(const QString& says)
{
    RunFiles& files = *m_state.Files;
    files.noteLostLine();
    // The run's record on disk is not whole: the status says so.
    m_state.Outcome.note(ExitStatus::Incomplete);
    // Every loss is counted but only the first is told, and not through write(), which could fail
    // again and come back here.
    if (files.lostLines() != 1)
        return;
    if (m_view)
        m_view->appendLogView(says);
    else
        std::fprintf(stderr, "%s\n", TerminalText::encode(says).constData());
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
    // The view gets its line even in silent mode or when the file can't take it.
    if (window && m_view)
        m_view->appendLogView(text);
    if (m_state.SilentMode || m_state.LogFileName.isEmpty())
        return;
    const RunFiles& files = *m_state.Files;
    // A line written before EnsureLogFile is lost, as the file does not exist yet.
    if (files.prepared() && !files.claimed())
        return;

    const auto lost = [this] {
        lineLost(QStringLiteral("Journal incomplet : une ligne n'a pas pu être écrite dans ") + m_state.LogFileName);
    };
    // Appending never creates the file.
    std::FILE* f = openExisting(m_state.LogFileName);
    if (!f) {
        if (files.prepared())
            lost();
        return;
    }
    const QByteArray line = Windows1252::encode(text) + "\r\n";
    // "r+b" starts at the first byte, so without the seek the line would overwrite the beginning
    // of the log. The flush brings out errors that buffering would hide.
    const bool written = std::fseek(f, 0, SEEK_END) == 0
        && std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), f) == static_cast<size_t>(line.size())
        && std::fflush(f) == 0;
    // Closed outside the chain above, so the file is released even after a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        lost();
}

void RunLog::writeStamped(const QString& text, bool window)
{
    write(timeStamp() + text, window);
}
