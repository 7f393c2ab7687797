#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct RunState;
class LogView;

// The run log: one text file per run beside the program, in the Windows-1252 code page,
// lines ended by CR LF, opened and closed for every line. Never fails towards its caller.
class RunLog {
public:
    RunLog(RunState& state, LogView* view);

    // "Log" + ddMMyy-hhmmss + ".txt" in programDir (which ends with a separator).
    static QString makeFileName(const QString& programDir, const QDateTime& created);
    // Current time as "hh:mm:ss".
    static QString timeStamp();

    // EnsureLogFile: creates the empty file unless silent or already there: under the run's own
    // name (RunFiles), in the kit folder or, where it cannot be written, in the user's folder of
    // the kit, which the log's first line and the window or terminal then name.
    void ensureLogFile();
    // WriteLog: with window, the line also goes to the window's log view (silent too);
    // unless silent, it is appended to the file, which must exist already. A line that cannot
    // be written (a full disk) is counted, the first one said on the window or terminal, and
    // the run's status becomes 2 ("could not complete": its record on disk is not whole).
    void write(const QString& text, bool window = false);
    // write() with the time stamp glued in front of the text.
    void writeStamped(const QString& text, bool window = false);

    void setView(LogView* view) { m_view = view; }

private:
    void lineLost(const QString& says);

    RunState& m_state;
    LogView* m_view;
};
